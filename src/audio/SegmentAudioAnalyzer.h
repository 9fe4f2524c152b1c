#pragma once
// A few acoustic numbers describing one stretch of the working audio: loudness and its spread,
// mean pitch and its spread, the second-half/first-half trends of pitch and loudness, and the
// left/right balance. Simple and fast on purpose: frame RMS for energy, plain autocorrelation on
// audio decimated by 4 for pitch (60–400 Hz), channel RMS for the balance.
//
// Stereo sources are analysed on the mean of the two channels (so pitch is the voice's pitch);
// the balance uses the two channels. Every function is thread-compatible: one Reader per thread.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "model/MediaTime.h"

namespace vorenta {

namespace audio {
class MediaInput;
}

class SegmentAudioAnalyzer {
public:
    struct AcousticTrend {
        std::optional<double> pitchRatio;   // second-half mean pitch / first-half mean pitch
        std::optional<double> energyRatio;  // second-half RMS / first-half RMS
    };
    struct Features {
        std::optional<double> energyMean;  // RMS of all samples
        std::optional<double> energyStd;   // population std. dev. of the 40 ms frame RMS values
        std::optional<double> pitchMean;   // hertz
        std::optional<double> pitchStd;    // hertz, population std. dev.
        AcousticTrend trend;
    };
    struct SegmentPCM {
        std::vector<float> samples;  // interleaved when channels == 2
        int channels = 1;            // 1 or 2
    };

    static constexpr double kFrameSeconds = 0.04;
    static constexpr int kDecimation = 4;
    static constexpr double kMinPitchHz = 60.0;
    static constexpr double kMaxPitchHz = 400.0;
    static constexpr double kVoicingFloorRms = 0.01;
    static constexpr double kPitchTrendFloorHz = 1.0;
    static constexpr double kEnergyTrendFloorRms = 0.0001;
    static constexpr double kBalanceFloorRms = 0.0001;

    // Keeps one file open for many segments (an export analyses every row of one file).
    class Reader {
    public:
        // Throws the "AudioDecode" errors of AudioFileReader.h (-4 missing, -5 not media).
        explicit Reader(const std::filesystem::path& asset);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The range at `sampleRate` with min(source channels, 2) channels. Throws "AudioDecode"
        // -1 without an audio track, -2/-3 when decoding cannot start or fails.
        SegmentPCM decode(const MediaTimeRange& timeRange, double sampleRate);
        // Never throw: a decoding failure gives absent values.
        Features analyze(const MediaTimeRange& timeRange, double sampleRate);
        std::optional<double> pan(const MediaTimeRange& timeRange, double sampleRate);

    private:
        std::unique_ptr<audio::MediaInput> input_;
    };

    // One-shot forms over a file path; same contracts as the Reader's.
    static SegmentPCM decodeSegmentPCM(const std::filesystem::path& asset,
                                       const MediaTimeRange& timeRange, double sampleRate);
    static Features analyzeSegment(const std::filesystem::path& asset,
                                   const MediaTimeRange& timeRange, double sampleRate);
    static std::optional<double> panMean(const std::filesystem::path& asset,
                                         const MediaTimeRange& timeRange, double sampleRate);

    // The computations on decoded samples. `mono` is one channel at `sampleRate` hertz.
    static Features analyzeSamples(std::span<const float> mono, double sampleRate);
    // `interleaved` holds left/right pairs (an odd last sample is ignored); in -1…1, negative
    // when the left is louder; 0 when both sides are below the balance floor.
    static std::optional<double> panOfStereo(std::span<const float> interleaved);
    // Pitch estimates (hertz) of the 40 ms windows of `y` at `rate`, in window order.
    static std::vector<double> estimatePitches(std::span<const float> y, double rate);
};

}  // namespace vorenta
