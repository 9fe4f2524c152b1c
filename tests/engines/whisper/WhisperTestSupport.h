#pragma once
// Fixtures of the Whisper tests: small random models written by tools/whisper-synth, the
// independent numpy reference, and file helpers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorenta::whisper::test {

// Writes a random model with whisper_synth.py; `args` are extra options ("--type f16").
// Fails the test (ASSERT) on error; returns the path.
std::filesystem::path synthModel(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& args);

std::vector<float> readFloats(const std::filesystem::path& p);
void writeFloats(const std::filesystem::path& p, const std::vector<float>& v);
std::string readBytes(const std::filesystem::path& p);
void writeBytes(const std::filesystem::path& p, const std::string& bytes);

// Largest |a − b| divided by the largest |b| (relative to the reference's scale).
double relativeError(const float* a, const float* b, size_t n);

}  // namespace vorenta::whisper::test
