#pragma once
// Conversations with known turns built by tools/conversations into a folder removed at exit, each
// preset once per test program: "test_two" (festival kal and slt alternating, about 20 s),
// "test_two_noise" (the same voices under pink noise at 16 dB) and "test_four" (kal, slt and
// espeak-ng en-us+m3 and en+f3).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Builds (once) and returns the conversation of `preset`; the calling test fails when it cannot be
// built.
inline const Conversation& conversation(const std::string& preset) {
    static std::map<std::string, Conversation> built;
    if (auto it = built.find(preset); it != built.end()) return it->second;
    Conversation r;
    const auto dir = conversationFolder();
    if (built.empty()) {
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(conversationFolder(), ec);
        });
    }
    const auto res = runProcess("/usr/bin/python3 " +
                                shellQuote(std::string(VORENTA_SOURCE_DIR) +
                                           "/tools/conversations/build_conversations.py") +
                                " " + shellQuote(dir.string()) + " " + shellQuote(preset));
    EXPECT_EQ(res.status, 0) << res.err;
    r.wav = dir / (preset + ".wav");
    std::ifstream in(dir / (preset + ".rttm"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string type, file, channel, na1, na2, speaker;
        double start = 0, duration = 0;
        ss >> type >> file >> channel >> start >> duration >> na1 >> na2 >> speaker;
        r.turns.push_back({start, start + duration, speaker});
    }
    if (std::filesystem::exists(r.wav)) r.samples = readMonoSamples(r.wav, 16000);
    return built.emplace(preset, std::move(r)).first->second;
}

inline const Conversation& twoVoiceConversation() {
    return conversation("test_two");
}

}  // namespace vorenta::test
