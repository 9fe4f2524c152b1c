#pragma once
// The acoustic description of one transcript row that the JSON export writes, and the source
// that measures it over the working audio copy.
#include <filesystem>
#include <memory>
#include <optional>

namespace vorenta {

// Every value is absent when it could not be measured (silence, a range too short, no audio).
struct SegmentAcoustics {
    std::optional<double> energyMean;   // RMS of the range
    std::optional<double> energyStd;    // spread of the 40 ms frame RMS values
    std::optional<double> pitchMean;    // hertz
    std::optional<double> pitchStd;     // hertz
    std::optional<double> pitchTrend;   // second-half mean pitch / first-half mean pitch
    std::optional<double> energyTrend;  // second-half RMS / first-half RMS
    std::optional<double> pan;          // −1 (left) … 1 (right); absent for mono audio
};

// Measures ranges of one audio file. Not thread-safe: one export uses one source.
class SegmentAcousticsSource {
public:
    virtual ~SegmentAcousticsSource() = default;
    // The features of [startSeconds, endSeconds) of the file; never throws (a range that cannot
    // be decoded gives all values absent).
    virtual SegmentAcoustics analyze(double startSeconds, double endSeconds) = 0;
};

// The processing format of an audio file as the JSON export states it.
struct AudioFormatInfo {
    double sampleRate = 44100.0;
    int channels = 1;
};

}  // namespace vorenta

namespace vorenta {

// A source over `workingAudio` that opens the file once for the whole export. Returns null when
// the file does not exist or holds no readable audio.
std::unique_ptr<SegmentAcousticsSource> openWorkingAudioAcoustics(
    const std::filesystem::path& workingAudio);

// The native sample rate and channel count of `workingAudio`; the defaults (44100.0 Hz, 1
// channel) when the path is empty, the file is missing or it cannot be opened.
AudioFormatInfo readWorkingAudioFormat(const std::filesystem::path& workingAudio);

}  // namespace vorenta
