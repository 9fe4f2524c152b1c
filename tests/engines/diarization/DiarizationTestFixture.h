#pragma once
// A two-voice conversation with known turns (festival kal and slt alternating, about 28 s),
// built once per test program by tools/conversations into a folder removed at exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "audio/AudioFileReader.h"

namespace vorenta::test {

struct ReferenceTurn {
    double start, end;
    std::string speaker;
};

struct Conversation {
    std::filesystem::path wav;
    std::vector<ReferenceTurn> turns;
    std::vector<float> samples;  // 16 kHz mono
};

inline std::filesystem::path conversationFolder() {
    return std::filesystem::path("/tmp") /
           ("vorenta-diarization-fixture-" + std::to_string(::getpid()));
}

// Builds (once) and returns the conversation; the calling test fails when it cannot be built.
inline const Conversation& twoVoiceConversation() {
    static const Conversation c = [] {
        Conversation r;
        const auto dir = conversationFolder();
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(conversationFolder(), ec);
        });
        const auto res = runProcess("/usr/bin/python3 " +
                                    shellQuote(std::string(VORENTA_SOURCE_DIR) +
                                               "/tools/conversations/build_conversations.py") +
                                    " " + shellQuote(dir.string()) + " test_two");
        EXPECT_EQ(res.status, 0) << res.err;
        r.wav = dir / "test_two.wav";
        std::ifstream in(dir / "test_two.rttm");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ss(line);
            std::string type, file, channel, na1, na2, speaker;
            double start = 0, duration = 0;
            ss >> type >> file >> channel >> start >> duration >> na1 >> na2 >> speaker;
            r.turns.push_back({start, start + duration, speaker});
        }
        if (std::filesystem::exists(r.wav)) r.samples = readMonoSamples(r.wav, 16000);
        return r;
    }();
    return c;
}

}  // namespace vorenta::test
