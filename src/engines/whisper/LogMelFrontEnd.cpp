#include "engines/whisper/LogMelFrontEnd.h"

#include <cblas.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

namespace {

constexpr int kBins = kFftSize / 2 + 1;

// FFTW's planner is not thread-safe; plans are made once and executed with the new-array
// interface on buffers from fftwf_malloc (same alignment as the planning buffers).
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

fftwf_plan realPlan() {
    std::lock_guard<std::mutex> lock(plannerMutex());
    static fftwf_plan plan = [] {
        float* in = fftwf_alloc_real(kFftSize);
        fftwf_complex* out = fftwf_alloc_complex(kBins);
        fftwf_plan p = fftwf_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        return p;
    }();
    return plan;
}

}  // namespace

LogMel logMelSpectrogram(const std::vector<float>& samples, const std::vector<float>& filters,
                         int nMels) {
    if (nMels <= 0 || filters.size() != static_cast<size_t>(nMels) * kBins)
        throw WhisperError(WhisperErrorCode::badInput,
                           "メルフィルタの大きさが音声の前処理と合いません");
    // The signal is the samples then 30 s of zeros, reflected by 200 samples at both ends so
    // that frame i is centred on sample i × 160. It is read in place, never copied.
    const int64_t count = static_cast<int64_t>(samples.size());
    const int64_t n = count + kWindowSamples;
    const int64_t pad = kFftSize / 2;
    auto at = [&](int64_t i) -> float {  // sample i of the padded, reflected signal
        i -= pad;
        if (i < 0) i = -i;
        if (i >= n) i = 2 * (n - 1) - i;
        return (i >= 0 && i < count) ? samples[static_cast<size_t>(i)] : 0.0f;
    };

    LogMel mel;
    mel.nMels = nMels;
    mel.frames = n / kHopLength;  // the centred STFT's last frame is dropped
    mel.contentFrames = count / kHopLength;

    float window[kFftSize];
    for (int i = 0; i < kFftSize; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFftSize));

    // Frames in blocks, so the power spectra of a long recording are never held whole.
    constexpr int64_t kBlockFrames = 2048;
    mel.data.assign(static_cast<size_t>(nMels) * mel.frames, 0.0f);
    std::vector<float> power(static_cast<size_t>(kBlockFrames) * kBins);
    fftwf_plan plan = realPlan();
    float* in = fftwf_alloc_real(kFftSize);
    fftwf_complex* out = fftwf_alloc_complex(kBins);
    for (int64_t f0 = 0; f0 < mel.frames; f0 += kBlockFrames) {
        const int64_t frames = std::min(kBlockFrames, mel.frames - f0);
        for (int64_t f = 0; f < frames; ++f) {
            const int64_t start = (f0 + f) * kHopLength;
            if (start >= pad && start + kFftSize - pad <= count) {
                const float* src = samples.data() + (start - pad);
                for (int i = 0; i < kFftSize; ++i) in[i] = src[i] * window[i];
            } else {
                for (int i = 0; i < kFftSize; ++i) in[i] = at(start + i) * window[i];
            }
            fftwf_execute_dft_r2c(plan, in, out);
            float* p = power.data() + f * kBins;
            for (int k = 0; k < kBins; ++k) p[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
        }
        // mel[:, f0 : f0 + frames] = filters (nMels × bins) · powerᵀ (bins × frames)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nMels, static_cast<int>(frames), kBins,
                    1.0f, filters.data(), kBins, power.data(), kBins, 0.0f, mel.data.data() + f0,
                    static_cast<int>(mel.frames));
    }
    fftwf_free(in);
    fftwf_free(out);
    float maximum = -INFINITY;
    for (float& v : mel.data) {
        v = std::log10(std::max(v, 1e-10f));
        maximum = std::max(maximum, v);
    }
    for (float& v : mel.data) v = (std::max(v, maximum - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

}  // namespace vorenta::whisper
