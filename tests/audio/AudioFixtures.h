#pragma once
// Small media files made with the ffmpeg command line. They are cached in the build tree under a
// name derived from the command that makes them (written to a temporary name and renamed, so
// parallel test processes never see half a file), outside every Sandbox: a test's temporary
// folder holds only what the code under test left there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RunProcess.h"

namespace vorenta::test {

inline std::filesystem::path audioFixture(const std::string& extension, const std::string& args) {
    const std::filesystem::path dir = VORENTA_AUDIO_FIXTURES;
    std::filesystem::create_directories(dir);
    const auto key = std::hash<std::string>{}(args);
    const auto file = dir / ("f" + std::to_string(key) + "." + extension);
    if (!std::filesystem::exists(file)) {
        const auto part = dir / ("part" + std::to_string(::getpid()) + "." + extension);
        const auto r = runProcess("ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " " +
                                  shellQuote(part.string()));
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        if (r.status == 0) std::filesystem::rename(part, file);
    }
    return file;
}

// lavfi input of a sine tone: `seconds` long at `hz`, `rate` Hz, amplitude `amp`.
inline std::string toneInput(double seconds, int hz, int rate, double amp = 0.5) {
    return "-f lavfi -i \"aevalsrc=" + std::to_string(amp) + "*sin(2*PI*" + std::to_string(hz) +
           "*t):s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) + "\"";
}

// Every entry of `folder` (empty when it does not exist).
inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace vorenta::test
