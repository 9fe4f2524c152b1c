#include "engines/whisper/LogMelSpectrogram.h"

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
    // The signal: samples then 30 s of zeros, with 200 reflected samples at both ends so that
    // frame i is centred on sample i × 160.
    const int64_t n = static_cast<int64_t>(samples.size()) + kWindowSamples;
    const int64_t pad = kFftSize / 2;
    std::vector<float> signal(static_cast<size_t>(n + 2 * pad), 0.0f);
    std::copy(samples.begin(), samples.end(), signal.begin() + pad);
    auto at = [&](int64_t i) -> float {  // sample i of the unpadded signal
        return (i >= 0 && i < static_cast<int64_t>(samples.size())) ? samples[i] : 0.0f;
    };
    for (int64_t i = 1; i <= pad; ++i) {
        signal[static_cast<size_t>(pad - i)] = at(i);
        signal[static_cast<size_t>(pad + n - 1 + i)] = at(n - 1 - i);
    }

    LogMel mel;
    mel.nMels = nMels;
    mel.frames = n / kHopLength;  // the centred STFT's last frame is dropped
    mel.contentFrames = static_cast<int64_t>(samples.size()) / kHopLength;

    float window[kFftSize];
    for (int i = 0; i < kFftSize; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFftSize));

    std::vector<float> power(static_cast<size_t>(mel.frames) * kBins);
    fftwf_plan plan = realPlan();
    float* in = fftwf_alloc_real(kFftSize);
    fftwf_complex* out = fftwf_alloc_complex(kBins);
    for (int64_t f = 0; f < mel.frames; ++f) {
        const float* src = signal.data() + f * kHopLength;
        for (int i = 0; i < kFftSize; ++i) in[i] = src[i] * window[i];
        fftwf_execute_dft_r2c(plan, in, out);
        float* p = power.data() + f * kBins;
        for (int k = 0; k < kBins; ++k) p[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    fftwf_free(in);
    fftwf_free(out);

    // mel = filters (nMels × bins) · powerᵀ (bins × frames)
    mel.data.assign(static_cast<size_t>(nMels) * mel.frames, 0.0f);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nMels, static_cast<int>(mel.frames), kBins,
                1.0f, filters.data(), kBins, power.data(), kBins, 0.0f, mel.data.data(),
                static_cast<int>(mel.frames));
    float maximum = -INFINITY;
    for (float& v : mel.data) {
        v = std::log10(std::max(v, 1e-10f));
        maximum = std::max(maximum, v);
    }
    for (float& v : mel.data) v = (std::max(v, maximum - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

}  // namespace vorenta::whisper
