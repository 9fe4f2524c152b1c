#pragma once
// The log-mel front end of Whisper: 16 kHz mono samples, followed by 30 s of silence, cut into
// 25 ms frames (400-point FFT with a periodic Hann window, centred frames with reflected edges)
// every 10 ms (hop 160); power spectra through the model file's mel filter bank; log10 with a
// floor of 1e-10, clamped to (maximum − 8) and scaled as (x + 4) / 4.
#include <cstdint>
#include <vector>

namespace vorenta::whisper {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;
inline constexpr int kHopLength = 160;
inline constexpr int kWindowFrames = 3000;  // 30 s of mel frames
inline constexpr int kWindowSamples = kWindowFrames * kHopLength;

struct LogMel {
    int nMels = 0;
    int64_t frames = 0;         // columns, including the 30 s of padding
    int64_t contentFrames = 0;  // frames that cover the samples themselves
    std::vector<float> data;    // nMels × frames, row-major (one row per mel band)
};

// `filters` is nMels × (kFftSize / 2 + 1). Thread-safe. Throws WhisperError badInput when the
// filter bank does not have 201 bins per band.
LogMel logMelSpectrogram(const std::vector<float>& samples, const std::vector<float>& filters,
                         int nMels);

}  // namespace vorenta::whisper
