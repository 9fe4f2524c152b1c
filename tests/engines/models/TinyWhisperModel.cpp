/*
 * Builds the tiny model once per process by running the whisper-synth script into a fresh
 * temporary folder, reading the written file back and deleting the folder. Later calls return the
 * cached bytes, and the writer copies them to any path.
 */
#include "TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta::test {

const std::string& tinyWhisperModel() {
    // The lambda runs only on the first call. If mkdtemp fails, the cached bytes stay an empty
    // string for the rest of the run.
    static const std::string bytes = [] {
        char folder[] = "/tmp/vorenta-tiny-model-XXXXXX";
        if (!::mkdtemp(folder)) return std::string();
        const std::filesystem::path out = std::filesystem::path(folder) / "ggml-model.bin";
        const auto tool =
            sourceDir() / "tools" / "whisper-synth" / "whisper_synth.py";
        const auto r = runProcess(
            "/usr/bin/python3 " + shellQuote(tool.string()) + " " +
            shellQuote(out.string()) + " --layers 1 --state 32 --heads 2");
        // EXPECT rather than ASSERT, so a failing script is reported and whatever file was read is
        // still returned.
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(out, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::filesystem::remove_all(folder);
        return ss.str();
    }();
    return bytes;
}

void writeTinyWhisperModel(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << tinyWhisperModel();
}

}  // namespace vorenta::test
