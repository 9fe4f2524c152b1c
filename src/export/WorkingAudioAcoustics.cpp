#include <cmath>
#include <exception>

#include "audio/AudioFileReader.h"
#include "audio/SegmentAudioAnalyzer.h"
#include "export/SegmentAcoustics.h"
#include "model/MediaTime.h"

namespace vorenta {

namespace {

// Every caller analyses at 16 kHz: enough for 60–400 Hz pitch after decimation by 4.
constexpr double kAnalysisRate = 16000.0;

class WorkingAudioAcoustics : public SegmentAcousticsSource {
public:
    explicit WorkingAudioAcoustics(const std::filesystem::path& file) : reader_(file) {}

    SegmentAcoustics analyze(double startSeconds, double endSeconds) override {
        SegmentAcoustics a;
        // Row times on the 600-per-second media time grid, start and end rounded alike.
        const MediaTime start = MediaTime::fromSeconds(startSeconds);
        const MediaTime end = MediaTime::fromSeconds(endSeconds);
        const MediaTimeRange range{start, MediaTime{end.value - start.value, start.timescale}};
        SegmentAudioAnalyzer::SegmentPCM pcm;
        try {
            pcm = reader_.decode(range, kAnalysisRate);
        } catch (const std::exception&) {
            return a;  // an undecodable range has no acoustic values; the export goes on
        }
        if (pcm.samples.empty()) return a;
        // One decode serves both the features and the balance: decoding is the cost of a row.
        SegmentAudioAnalyzer::Features f;
        if (pcm.channels == 2) {
            const size_t frames = pcm.samples.size() / 2;
            std::vector<float> mono(frames);
            for (size_t i = 0; i < frames; ++i)
                mono[i] = 0.5f * (pcm.samples[2 * i] + pcm.samples[2 * i + 1]);
            f = SegmentAudioAnalyzer::analyzeSamples(mono, kAnalysisRate);
            a.pan = SegmentAudioAnalyzer::panOfStereo(pcm.samples);
        } else {
            f = SegmentAudioAnalyzer::analyzeSamples(pcm.samples, kAnalysisRate);
        }
        a.energyMean = f.energyMean;
        a.energyStd = f.energyStd;
        a.pitchMean = f.pitchMean;
        a.pitchStd = f.pitchStd;
        a.pitchTrend = f.trend.pitchRatio;
        a.energyTrend = f.trend.energyRatio;
        return a;
    }

private:
    SegmentAudioAnalyzer::Reader reader_;
};

}  // namespace

std::unique_ptr<SegmentAcousticsSource> openWorkingAudioAcoustics(
    const std::filesystem::path& workingAudio) {
    std::error_code ec;
    if (workingAudio.empty() || !std::filesystem::exists(workingAudio, ec)) return nullptr;
    try {
        return std::make_unique<WorkingAudioAcoustics>(workingAudio);
    } catch (const std::exception&) {
        return nullptr;  // not media: the export states no acoustic values
    }
}

AudioFormatInfo readWorkingAudioFormat(const std::filesystem::path& workingAudio) {
    AudioFormatInfo info;
    std::error_code ec;
    if (workingAudio.empty() || !std::filesystem::exists(workingAudio, ec)) return info;
    try {
        // An empty range opens the decoder and reports the stream's native format.
        const DecodedAudio probe = decodeRange(workingAudio, 0.0, 0.0);
        if (probe.sampleRate > 0 && probe.channels > 0) {
            info.sampleRate = probe.sampleRate;
            info.channels = probe.channels;
        }
    } catch (const std::exception&) {
        // An unreadable working copy gives the defaults; the export does not fail.
    }
    return info;
}

}  // namespace vorenta
