/*
 * Turns a time range of a media file into acoustic features. Reader keeps one MediaInput open, and
 * decode() pulls the range through decodePcm as interleaved float at the requested rate with one
 * or two channels. analyze() averages stereo to mono for analyzeSamples, which derives frame-RMS
 * energy statistics and, through estimatePitches on a decimated copy, pitch statistics and
 * half-to-half trends. pan() hands the stereo samples to panOfStereo. The static one-shot forms
 * open a fresh Reader per call, and every path except decode turns a decoding exception into
 * absent values.
 */
#include "audio/SegmentAudioAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "audio/MediaInput.h"

namespace vorenta {

namespace {

using Features = SegmentAudioAnalyzer::Features;

struct MeanStd {
    double mean;
    double std;
};

// Mean and population standard deviation (dividing by n, not n − 1); absent for an empty input, so
// callers leave the matching feature unset. Example: {1, 3} gives mean 2, std 1.
std::optional<MeanStd> meanStd(const std::vector<double>& v) {
    if (v.empty()) return std::nullopt;
    double sum = 0;
    for (double x : v) sum += x;
    const double mean = sum / double(v.size());
    double sq = 0;
    for (double x : v) sq += (x - mean) * (x - mean);
    return MeanStd{mean, std::sqrt(sq / double(v.size()))};
}

// Summed in double; callers divide by the count and take the square root to get an RMS.
double sumSquares(std::span<const float> x) {
    double s = 0;
    for (float v : x) s += double(v) * double(v);
    return s;
}

// Frame length and hop for 40 ms windows at `rate`: hop is half a frame, 1 for tiny frames.
std::pair<long, long> frameAndHop(double rate) {
    // Example: at 16000 Hz the frame is 640 samples and the hop 320; estimatePitches at the
    // decimated 4000 Hz gets 160 and 80.
    const auto frame = static_cast<long>(std::floor(SegmentAudioAnalyzer::kFrameSeconds * rate));
    return {frame, frame > 3 ? frame / 2 : 1};
}

}  // namespace

std::vector<double> SegmentAudioAnalyzer::estimatePitches(std::span<const float> y, double rate) {
    std::vector<double> out;
    if (rate <= 0) return out;
    const auto [frame, hop] = frameAndHop(rate);
    // Input shorter than one window yields no estimates, as does a rate that makes the frame 0.
    if (frame <= 0 || static_cast<long>(y.size()) < frame) return out;
    // Lag limits come from the pitch limits: at 4000 Hz minLag is 10 (400 Hz) and maxLag is
    // min(159, 66) (about 60.6 Hz); if the window cannot hold a lag span, nothing is estimated.
    const long minLag = std::max(1L, static_cast<long>(std::floor(rate / kMaxPitchHz)));
    const long maxLag = std::min(frame - 1, static_cast<long>(std::floor(rate / kMinPitchHz)));
    if (minLag >= maxLag) return out;
    for (long start = 0; start + frame <= static_cast<long>(y.size()); start += hop) {
        const float* w = y.data() + start;
        // Windows whose RMS is at or below the voicing floor count as unvoiced and give no
        // estimate, so silence does not drag the pitch mean down.
        if (std::sqrt(sumSquares({w, size_t(frame)}) / double(frame)) <= kVoicingFloorRms) {
            continue;
        }
        // best starts at 0, so only a positive correlation sum is accepted; a window with none
        // keeps bestLag 0 and yields no estimate.
        long bestLag = 0;
        double best = 0.0;
        for (long lag = minLag; lag <= maxLag; ++lag) {
            double c = 0;
            // Unnormalised autocorrelation over the frame − lag overlapping products.
            for (long k = 0; k < frame - lag; ++k) c += double(w[k]) * double(w[k + lag]);
            // Strictly greater: on equal values the smaller lag stays.
            if (c > best) {
                best = c;
                bestLag = lag;
            }
        }
        // The lag becomes hertz: at 4000 Hz a best lag of 20 gives 200 Hz.
        if (bestLag > 0) out.push_back(rate / double(bestLag));
    }
    return out;
}

Features SegmentAudioAnalyzer::analyzeSamples(std::span<const float> x, double rate) {
    Features f;
    const size_t n = x.size();
    if (n == 0) return f;
    // Halves for the energy trend: n = 5 gives h = 2, so the first half is 2 samples and the
    // second 3; n = 1 leaves the first half empty, rms1 0 and no energy ratio.
    const size_t h = n / 2;
    const double rms1 = h > 0 ? std::sqrt(sumSquares(x.first(h)) / double(h)) : 0.0;
    const double rms2 = std::sqrt(sumSquares(x.subspan(h)) / double(n - h));
    f.energyMean = std::sqrt(sumSquares(x) / double(n));

    // Frame RMS is taken only where a whole 40 ms frame fits; a segment shorter than one frame
    // leaves energyStd unset.
    const auto [frame, hop] = frameAndHop(rate);
    if (frame > 0) {
        std::vector<double> frameRms;
        for (size_t s = 0; s + size_t(frame) <= n; s += size_t(hop)) {
            frameRms.push_back(std::sqrt(sumSquares(x.subspan(s, frame)) / double(frame)));
        }
        if (auto ms = meanStd(frameRms)) f.energyStd = ms->std;
    }
    // The floor keeps a near-silent first half from producing a huge or infinite ratio.
    if (rms1 > kEnergyTrendFloorRms) f.trend.energyRatio = rms2 / rms1;

    std::vector<float> d;
    d.reserve(n / kDecimation + 1);
    // Keeps every fourth sample from index 0, so the copy has ceil(n / 4) samples at rate / 4.
    for (size_t i = 0; i < n; i += kDecimation) d.push_back(x[i]);
    const double r = rate / kDecimation;
    // The decimated copy is split in half for the pitch trend; the overall pitch statistics pool
    // the estimates of both halves.
    const size_t m = d.size() / 2;
    const std::span<const float> dd(d);
    const auto first = estimatePitches(dd.first(m), r);
    const auto second = estimatePitches(dd.subspan(m), r);
    std::vector<double> all(first);
    all.insert(all.end(), second.begin(), second.end());
    if (auto ms = meanStd(all)) {
        f.pitchMean = ms->mean;
        f.pitchStd = ms->std;
    }
    const auto m1 = meanStd(first);
    const auto m2 = meanStd(second);
    // A pitch ratio needs estimates in both halves and a first-half mean above 1 Hz.
    if (m1 && m1->mean > kPitchTrendFloorHz && m2) f.trend.pitchRatio = m2->mean / m1->mean;
    return f;
}

std::optional<double> SegmentAudioAnalyzer::panOfStereo(std::span<const float> interleaved) {
    const size_t pairs = interleaved.size() / 2;
    if (pairs == 0) return std::nullopt;
    double l = 0, r = 0;
    for (size_t i = 0; i < pairs; ++i) {
        l += double(interleaved[2 * i]) * interleaved[2 * i];
        r += double(interleaved[2 * i + 1]) * interleaved[2 * i + 1];
    }
    const double rmsL = std::sqrt(l / double(pairs));
    const double rmsR = std::sqrt(r / double(pairs));
    // Example: left RMS 0.3 and right 0.1 give (0.1 − 0.3) / 0.4 = −0.5, leaning left.
    if (rmsL + rmsR > kBalanceFloorRms) return (rmsR - rmsL) / (rmsL + rmsR);
    return 0.0;
}

SegmentAudioAnalyzer::Reader::Reader(const std::filesystem::path& asset)
    : input_(std::make_unique<audio::MediaInput>(asset)) {}

SegmentAudioAnalyzer::Reader::~Reader() = default;

SegmentAudioAnalyzer::SegmentPCM SegmentAudioAnalyzer::Reader::decode(
    const MediaTimeRange& timeRange, double sampleRate) {
    if (!input_->hasAudio()) audio::throwAudioDecode(audio::kNoAudioTrackCode);
    // The rate is rounded to whole hertz; a result of 0 or below is refused as a decoder start
    // failure (-2).
    const int rate = static_cast<int>(std::lround(sampleRate));
    if (rate <= 0) audio::throwAudioDecode(audio::kReaderStartFailedCode);
    SegmentPCM pcm;
    // At most two channels are requested; decodePcm converts the source to this count.
    pcm.channels = std::clamp(input_->channels(), 1, 2);
    // An empty range returns no samples but keeps the channel count, so pan() can still tell mono
    // from stereo.
    if (timeRange.isEmpty()) return pcm;
    const double start = timeRange.startSeconds();
    const auto o =
        audio::decodePcm(*input_, start, start + timeRange.durationSeconds(),
                         audio::PcmFormat{rate, pcm.channels, false},
                         [&](const uint8_t* const* data, int n, int ch) {
                             // Interleaved output has a single plane, so data[0] holds n × ch
                             // floats.
                             const auto* f = reinterpret_cast<const float*>(data[0]);
                             pcm.samples.insert(pcm.samples.end(), f, f + size_t(n) * ch);
                         });
    // When the range end was reached, the length is settled on rangeFrames: an extra resampler
    // frame is cut or a missing one padded with silence. Otherwise the samples stay as delivered.
    if (o.coveredEnd) pcm.samples.resize(size_t(o.rangeFrames) * pcm.channels, 0.0f);
    return pcm;
}

Features SegmentAudioAnalyzer::Reader::analyze(const MediaTimeRange& timeRange, double sampleRate) {
    SegmentPCM pcm;
    try {
        pcm = decode(timeRange, sampleRate);
    } catch (const std::exception&) {
        // Any decoding failure yields Features with every value absent.
        return {};
    }
    if (pcm.channels == 2) {
        const size_t frames = pcm.samples.size() / 2;
        std::vector<float> mono(frames);
        for (size_t i = 0; i < frames; ++i) {
            // Stereo is averaged to mono so the pitch follows the signal shared by both channels.
            mono[i] = 0.5f * (pcm.samples[2 * i] + pcm.samples[2 * i + 1]);
        }
        // analyzeSamples gets the unrounded sampleRate, while decode delivered at its rounded
        // value.
        return analyzeSamples(mono, sampleRate);
    }
    return analyzeSamples(pcm.samples, sampleRate);
}

std::optional<double> SegmentAudioAnalyzer::Reader::pan(const MediaTimeRange& timeRange,
                                                        double sampleRate) {
    try {
        const SegmentPCM pcm = decode(timeRange, sampleRate);
        // A mono source has no balance.
        if (pcm.channels != 2) return std::nullopt;
        return panOfStereo(pcm.samples);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SegmentAudioAnalyzer::SegmentPCM SegmentAudioAnalyzer::decodeSegmentPCM(
    const std::filesystem::path& asset, const MediaTimeRange& timeRange, double sampleRate) {
    // The Reader constructor's -4/-5/-6 errors propagate here, unlike in the two forms below.
    return Reader(asset).decode(timeRange, sampleRate);
}

Features SegmentAudioAnalyzer::analyzeSegment(const std::filesystem::path& asset,
                                              const MediaTimeRange& timeRange, double sampleRate) {
    try {
        // The catch also covers the Reader constructor, so a file that cannot be opened gives
        // absent values too.
        return Reader(asset).analyze(timeRange, sampleRate);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<double> SegmentAudioAnalyzer::panMean(const std::filesystem::path& asset,
                                                    const MediaTimeRange& timeRange,
                                                    double sampleRate) {
    try {
        return Reader(asset).pan(timeRange, sampleRate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vorenta
