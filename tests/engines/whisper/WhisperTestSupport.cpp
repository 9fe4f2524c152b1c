/*
 * Support for the Whisper tests: building synthetic models with a Python tool, reading and writing
 * raw bytes and float32 files, and an error measured against a reference's scale. The float
 * helpers go through the byte helpers and store floats in host byte order with no header.
 */
#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta::whisper::test {

std::filesystem::path synthModel(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& args) {
    const auto out = dir / name;
    const auto tool = vorenta::test::sourceDir() / "tools" / "whisper-synth" / "whisper_synth.py";
    const auto r =
        vorenta::test::runProcess("/usr/bin/python3 " + vorenta::test::shellQuote(tool.string()) +
                                  " " + vorenta::test::shellQuote(out.string()) + " " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

std::vector<float> readFloats(const std::filesystem::path& p) {
    const std::string b = readBytes(p);
    // A trailing partial float is dropped: 10 bytes give 2 floats.
    std::vector<float> v(b.size() / 4);
    std::copy(b.data(), b.data() + v.size() * 4, reinterpret_cast<char*>(v.data()));
    return v;
}

void writeFloats(const std::filesystem::path& p, const std::vector<float>& v) {
    writeBytes(p, std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4));
}

std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

double relativeError(const float* a, const float* b, size_t n) {
    double worst = 0, scale = 0;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
        scale = std::max(scale, std::fabs(static_cast<double>(b[i])));
    }
    // The worst difference is divided by b's largest magnitude, so b is the reference; when b is
    // all zero the raw difference is returned.
    return scale > 0 ? worst / scale : worst;
}

}  // namespace vorenta::whisper::test
