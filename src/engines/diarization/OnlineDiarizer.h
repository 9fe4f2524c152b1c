#pragma once
// The online method (`lseend`): the recording is cut into frames of 80 ms; every frame with
// enough speech around it is embedded (a 1.5 s window centred on it), the embeddings are centred
// on their mean over the stream given to process() (so that the channel and a steady noise, which
// every frame shares, do not make all voices look alike) and each frame is assigned to the running
// speaker centroid it is closest to. A frame far from every centroid opens a candidate speaker;
// the candidate becomes a speaker once such frames have lasted `newSpeakerConfirmSeconds`, and
// those frames move to it. Each speaker's frame activity is the frame's speech probability while
// it is assigned, 0 otherwise; the timeline turns activities into segments (DiarizationConfig.h).
// Not thread-safe: one object per thread.
#include <string>
#include <vector>

#include "engines/diarization/AudioFeatures.h"
#include "engines/diarization/DiarizationConfig.h"
#include "engines/diarization/EngineParameters.h"

namespace vorenta::diarization {

// One stretch of one speaker. Frames may be fractional because of the padding; start may be
// negative and end may lie past the audio (callers clip).
struct TimelineSegment {
    double startFrame = 0;
    double endFrame = 0;
    double frameDuration = 0;  // seconds per frame
    std::string label;         // the speaker's label, "speaker_N"
};

struct SpeakerTimeline {
    std::string label;
    std::vector<TimelineSegment> segments;  // sorted by start
};

// Segments of per-frame activities in [0, 1] under the timeline configuration: hysteresis with
// onset/offset, padding, gaps shorter than minDurationOff filled, regions shorter than
// minDurationOn dropped. Frames end at `totalFrames` (activities beyond are ignored).
std::vector<TimelineSegment> activitySegments(const std::vector<float>& activity,
                                              const TimelineConfig& config, double frameDuration,
                                              const std::string& label);

class OnlineDiarizer {
public:
    // Throws what timeline.validate() throws.
    OnlineDiarizer(TimelineConfig timeline, EngineParameters params);

    // Forgets all speakers and frames.
    void reset();
    // Processes the whole array as one stream. Throws VorentaError when `sourceRate` is not
    // 16000 (the engine works at 16 kHz only).
    void process(const std::vector<float>& samples, int sourceRate);
    // The speakers (in order of creation) with their segments up to `totalDuration` seconds.
    std::vector<SpeakerTimeline> timeline(double totalDuration) const;

    double frameDuration() const { return frameDuration_; }
    size_t frameCount() const { return activity_.size(); }
    size_t speakerCount() const { return centroids_.size(); }

private:
    // A speaker active for less than `minSpeakerSeconds` was a word too short to describe (an
    // interjection, two voices at once), not a voice: its frames join the speaker whose centroid
    // is nearest, and it is removed.
    void absorbBriefSpeakers();

    TimelineConfig config_;
    EngineParameters params_;
    double frameDuration_;
    FeatureExtractor features_;
    std::vector<std::vector<float>> centroids_;  // unnormalised sums
    std::vector<std::vector<float>> activity_;   // frame → speaker activity
};

}  // namespace vorenta::diarization
