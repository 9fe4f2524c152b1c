/*
 * Turns 16 kHz samples into per-frame cepstra, energy, spectral flatness and pitch. Impl builds
 * two FFTW set-ups once per extractor. The first is a 512-point forward transform for each 25 ms
 * frame. The second is a 1024-point forward and inverse pair that yields the autocorrelation of a
 * 32 ms window. extract reuses their buffers frame after frame. Creating and destroying the plans
 * takes a process-wide lock.
 */
#include "engines/diarization/AudioFeatures.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace vorenta::diarization {

namespace {

// At 16 kHz, 512 points give bins 31.25 Hz apart; the 400-sample frame is zero-padded up to this
// size.
constexpr int kFftSize = 512;
constexpr int kMelBands = 40;
// Twice the pitch window, so the autocorrelation taken through the FFT does not wrap around for
// any lag below 512.
constexpr int kPitchFft = 1024;
constexpr int kPitchWindow = 512;
// Lags are in samples: 40 for 400 Hz, and 228 for 70 Hz (16000 / 70 truncated).
constexpr int kMinLag = 16000 / 400;  // 400 Hz
constexpr int kMaxLag = 16000 / 70;   // 70 Hz
constexpr double kVoicingThreshold = 0.45;

// FFTW's planner is not thread-safe; executing plans is.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

double hzToMel(double f) {
    return 2595.0 * std::log10(1.0 + f / 700.0);
}
double melToHz(double m) {
    return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
}

}  // namespace

size_t frameCountFor(size_t n) {
    if (n == 0) return 0;
    // Frames start every 160 samples and the last one may run past the end: 400 samples give 1
    // frame, 401 give 2 and 561 give 3.
    if (n <= static_cast<size_t>(kFrameLength)) return 1;
    return 1 + (n - kFrameLength + kFrameHop - 1) / kFrameHop;
}

struct FeatureExtractor::Impl {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    float* pin = nullptr;
    fftwf_complex* pout = nullptr;
    float* pback = nullptr;
    fftwf_plan pplan = nullptr;
    fftwf_plan pinv = nullptr;
    std::vector<float> window;
    std::vector<float> pitchWindow;
    std::vector<std::vector<std::pair<int, float>>> mel;  // band → (bin, weight)
    std::vector<float> dct;                               // kCepstra × kMelBands
    int flatLo = 0, flatHi = 0;

    Impl() {
        std::lock_guard lock(plannerMutex());
        in = fftwf_alloc_real(kFftSize);
        out = fftwf_alloc_complex(kFftSize / 2 + 1);
        plan = fftwf_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE);
        pin = fftwf_alloc_real(kPitchFft);
        pout = fftwf_alloc_complex(kPitchFft / 2 + 1);
        pback = fftwf_alloc_real(kPitchFft);
        pplan = fftwf_plan_dft_r2c_1d(kPitchFft, pin, pout, FFTW_ESTIMATE);
        pinv = fftwf_plan_dft_c2r_1d(kPitchFft, pout, pback, FFTW_ESTIMATE);
        window.resize(kFrameLength);
        for (int i = 0; i < kFrameLength; ++i)
            window[i] = static_cast<float>(
                0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (kFrameLength - 1)));
        pitchWindow.resize(kPitchWindow);
        for (int i = 0; i < kPitchWindow; ++i)
            pitchWindow[i] = static_cast<float>(
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kPitchWindow - 1)));
        const int bins = kFftSize / 2 + 1;
        const double lo = hzToMel(60), hi = hzToMel(7600);
        std::vector<double> edges(kMelBands + 2);
        // Makes 42 edges equally spaced in mel between 60 and 7600 Hz, expressed as fractional FFT
        // bin positions (Hz / 16000 · 512, so 60 Hz is about bin 1.92).
        for (int i = 0; i < kMelBands + 2; ++i)
            edges[i] = melToHz(lo + (hi - lo) * i / (kMelBands + 1)) / 16000.0 * kFftSize;
        mel.resize(kMelBands);
        for (int b = 0; b < kMelBands; ++b)
            for (int k = 0; k < bins; ++k) {
                // Each band is a triangle rising from edge b to b + 1 and falling to b + 2; only
                // bins strictly inside it get a weight.
                const double w = std::min((k - edges[b]) / (edges[b + 1] - edges[b]),
                                          (edges[b + 2] - k) / (edges[b + 2] - edges[b + 1]));
                if (w > 0) mel[b].emplace_back(k, static_cast<float>(w));
            }
        dct.resize(kCepstra * kMelBands);
        for (int c = 0; c < kCepstra; ++c)
            for (int b = 0; b < kMelBands; ++b)
                dct[c * kMelBands + b] = static_cast<float>(
                    std::sqrt(2.0 / kMelBands) *
                    std::cos(std::numbers::pi / kMelBands * (b + 0.5) * (c + 1)));
        // Integer division gives bins 9 to 127 (300 · 512 / 16000 = 9.6 truncates to 9).
        flatLo = 300 * kFftSize / 16000;
        flatHi = 4000 * kFftSize / 16000;
    }
    ~Impl() {
        std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(plan);
        fftwf_destroy_plan(pplan);
        fftwf_destroy_plan(pinv);
        fftwf_free(in);
        fftwf_free(out);
        fftwf_free(pin);
        fftwf_free(pout);
        fftwf_free(pback);
    }
};

FeatureExtractor::FeatureExtractor() : impl_(std::make_unique<Impl>()) {}
FeatureExtractor::~FeatureExtractor() = default;

FrameFeatures FeatureExtractor::extract(const float* x, size_t n) {
    Impl& m = *impl_;
    FrameFeatures f;
    f.count = frameCountFor(n);
    f.cepstra.assign(f.count * kCepstra, 0.0f);
    f.energyDb.assign(f.count, -100.0f);
    f.flatness.assign(f.count, 1.0f);
    f.logPitch.assign(f.count, 0.0f);
    f.voiced.assign(f.count, 0);
    std::vector<float> power(kFftSize / 2 + 1);
    float logMel[kMelBands];
    for (size_t i = 0; i < f.count; ++i) {
        const size_t start = i * kFrameHop;
        // Energy and spectrum with pre-emphasis; samples past the end count as zero.
        double sumSq = 0;
        // Pre-emphasis needs the sample just before the frame; it is taken from the signal, and is
        // zero only at the very start.
        float prev = start > 0 && start - 1 < n ? x[start - 1] : 0.0f;
        for (int k = 0; k < kFftSize; ++k) {
            if (k < kFrameLength) {
                const float v = start + k < n ? x[start + k] : 0.0f;
                sumSq += static_cast<double>(v) * v;
                m.in[k] = (v - 0.97f * prev) * m.window[k];
                prev = v;
            } else {
                m.in[k] = 0.0f;
            }
        }
        // The mean is taken over all 400 positions, padding included; the 1e-10 floor makes
        // silence read −100 dB.
        f.energyDb[i] = static_cast<float>(10.0 * std::log10(sumSq / kFrameLength + 1e-10));
        fftwf_execute(m.plan);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = m.out[k][0] * m.out[k][0] + m.out[k][1] * m.out[k][1];
        for (int b = 0; b < kMelBands; ++b) {
            double s = 0;
            for (auto [k, w] : m.mel[b]) s += w * power[k];
            logMel[b] = static_cast<float>(std::log(s + 1e-8));
        }
        float* c = f.cepstra.data() + i * kCepstra;
        for (int q = 0; q < kCepstra; ++q) {
            double s = 0;
            for (int b = 0; b < kMelBands; ++b) s += m.dct[q * kMelBands + b] * logMel[b];
            c[q] = static_cast<float>(s);
        }
        double logSum = 0, sum = 0;
        for (int k = m.flatLo; k < m.flatHi; ++k) {
            logSum += std::log(power[k] + 1e-12);
            sum += power[k] + 1e-12;
        }
        const int nb = m.flatHi - m.flatLo;
        // Divides the geometric mean of the 119 bins by their arithmetic mean: near 1 for
        // noise-like spectra, near 0 for peaky ones.
        f.flatness[i] = static_cast<float>(std::exp(logSum / nb) / (sum / nb));

        // Pitch: normalised autocorrelation of a 32 ms window, through the power spectrum.
        const size_t pstart = start + kFrameLength / 2 >= kPitchWindow / 2
                                  ? start + kFrameLength / 2 - kPitchWindow / 2
                                  : 0;
        // pstart centres the 512-sample window on the frame's centre (frame 1: 160 + 200 − 256 =
        // 104) and clamps to 0 at the start of the signal. Removing the window's mean keeps a DC
        // offset from lifting every lag.
        double mean = 0;
        for (int k = 0; k < kPitchWindow; ++k) mean += pstart + k < n ? x[pstart + k] : 0.0f;
        mean /= kPitchWindow;
        for (int k = 0; k < kPitchFft; ++k)
            m.pin[k] = k < kPitchWindow
                           ? static_cast<float>(((pstart + k < n ? x[pstart + k] : 0.0f) - mean) *
                                                m.pitchWindow[k])
                           : 0.0f;
        fftwf_execute(m.pplan);
        for (int k = 0; k <= kPitchFft / 2; ++k) {
            // Replacing each bin by its power makes the inverse transform return the
            // autocorrelation, scaled by 1024, a factor that cancels in the ratio to r0. pout is
            // refilled by the forward transform on every frame.
            m.pout[k][0] = m.pout[k][0] * m.pout[k][0] + m.pout[k][1] * m.pout[k][1];
            m.pout[k][1] = 0;
        }
        fftwf_execute(m.pinv);
        const float r0 = m.pback[0];
        // A silent or constant window has no energy at lag 0 and stays unvoiced.
        if (r0 > 1e-9f) {
            int best = 0;
            double bestR = 0;
            for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
                // Unbiased: compensate the taper of the window overlap.
                const double r = m.pback[lag] / r0 * kPitchWindow / (kPitchWindow - lag);
                if (r > bestR) {
                    bestR = r;
                    best = lag;
                }
            }
            if (best > 0 && bestR > kVoicingThreshold) {
                f.voiced[i] = 1;
                // A best lag of 100 samples gives ln 160, for 160 Hz.
                f.logPitch[i] = static_cast<float>(std::log(16000.0 / best));
            }
        }
    }
    return f;
}

}  // namespace vorenta::diarization
