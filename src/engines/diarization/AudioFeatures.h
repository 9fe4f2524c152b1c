#pragma once
// Frame-level acoustic features of 16 kHz mono audio, the common input of speech activity,
// speaker embeddings and both diarization methods.
//
// Frames are 25 ms long every 10 ms: frame i covers samples [160·i, 160·i + 400), zero-padded at
// the end; a non-empty signal shorter than one frame still gives one frame. Not thread-safe: one
// extractor per thread.
#include <cstddef>
#include <memory>
#include <vector>

namespace vorenta::diarization {

inline constexpr int kFrameHop = 160;     // samples (10 ms)
inline constexpr int kFrameLength = 400;  // samples (25 ms)
inline constexpr double kFrameSeconds = 0.01;
inline constexpr int kCepstra = 19;  // c1…c19 of 40 log-mel bands

struct FrameFeatures {
    size_t count = 0;
    std::vector<float> cepstra;   // count × kCepstra, row-major
    std::vector<float> energyDb;  // mean power in dB re full scale (≤ 0 for |x| ≤ 1)
    std::vector<float> flatness;  // spectral flatness 300–4000 Hz, in [0, 1]
    std::vector<float> logPitch;  // natural log of f0 in Hz; meaningful where `voiced`
    std::vector<unsigned char> voiced;

    const float* cepstrumAt(size_t i) const { return cepstra.data() + i * kCepstra; }
};

// Number of frames for `sampleCount` samples.
size_t frameCountFor(size_t sampleCount);

class FeatureExtractor {
public:
    FeatureExtractor();
    ~FeatureExtractor();
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // Features of `count` samples (nominal range [−1, 1]).
    FrameFeatures extract(const float* samples, size_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorenta::diarization
