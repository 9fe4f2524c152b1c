#pragma once
// A small loadable Whisper ggml model for the model tests, written once per test run by
// tools/whisper-synth (one layer, width 32).
#include <filesystem>
#include <string>

namespace vorenta::test {

// The bytes of the model.
const std::string& tinyWhisperModel();

// Writes the model to `file`, creating folders.
void writeTinyWhisperModel(const std::filesystem::path& file);

}  // namespace vorenta::test
