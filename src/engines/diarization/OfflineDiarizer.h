#pragma once
// The offline method (`vbx`): speech activity over the whole recording, embeddings of
// overlapping windows inside speech, agglomerative initialisation and VB-HMM resegmentation, then
// every speech frame labelled by its nearest window. See DiarizationConfig.h for the mapping of
// the configuration. Not thread-safe: one object per thread.
//
// The steps are public functions so that each can be checked on its own; process() chains them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engines/diarization/AudioFeatures.h"
#include "engines/diarization/Clustering.h"
#include "engines/diarization/DiarizationConfig.h"
#include "engines/diarization/EngineParameters.h"
#include "engines/diarization/SpeechActivity.h"

namespace vorenta::diarization {

struct OfflineSegment {
    std::string speakerId;  // "speaker_0", "speaker_1", … numbered by first appearance
    float startSeconds = 0;
    float endSeconds = 0;
};

// One embedding window: frames [begin, end) inside speech region `region`.
struct SpeechWindow {
    size_t region = 0;
    size_t begin = 0, end = 0;
    double centre = 0;             // in frames
    std::vector<float> embedding;  // unit length
};

// Windows of `windowSeconds` every `stepSeconds` inside each region (a region shorter than one
// window gives one window over all of it), in time order; windows with too little speech to
// describe a voice are left out.
std::vector<SpeechWindow> speechWindows(const FrameFeatures& f,
                                        const std::vector<FrameRegion>& regions,
                                        const EngineParameters& p);

// The vectors minus their mean, so that what all windows of the recording share (the channel,
// the noise) no longer counts in their comparison.
Vectors centredOnRecording(const Vectors& x);

// Initial labels for the VB-HMM: average-linkage clustering of the centred windows under cosine
// distance, stopped at `threshold` × `initialSplit`. The cut is deliberately finer than the
// speakers: the VB-HMM drops the speakers it finds no evidence for, while two voices merged here
// could not be told apart again. Windows left out of the agglomerative subset (long recordings)
// join the nearest cluster.
std::vector<int> initialClusters(const Vectors& centred, const ClusteringParams& params,
                                 const ClusteringConfig& config);

// Merges clusters whose raw (uncentred) centroids have a cosine of at least `mergeCosine`: one
// voice that the centring split (a recording of one voice has nothing but noise left after it).
// Never goes below `minSpeakers` (0 = no bound).
std::vector<int> mergeAlikeClusters(const Vectors& raw, std::vector<int> labels, double mergeCosine,
                                    int minSpeakers);

// Speakers heard for fewer than `minFrames` frames of `frameLabel` are no voice of their own but
// a word too short to describe (an interjection, a cough): their windows join the speaker whose
// centred centroid is nearest. Nothing changes when every speaker is brief or when fewer than
// `minSpeakers` (0 = no bound) would remain.
std::vector<int> absorbBriefSpeakers(const Vectors& centred, std::vector<int> labels,
                                     const std::vector<int>& frameLabel, size_t minFrames,
                                     int minSpeakers);

// Every frame of a speech region takes the label of the region's window whose centre is nearest
// (a region without windows: the nearest window anywhere); frames outside speech get −1.
std::vector<int> labelSpeechFrames(size_t frameCount, const std::vector<FrameRegion>& regions,
                                   const std::vector<SpeechWindow>& windows,
                                   const std::vector<int>& labels);

// Runs of equal labels as segments "speaker_N" (seconds, end clipped to `duration`); a run that
// follows the same speaker after a pause shorter than `minOff` seconds extends that segment.
std::vector<OfflineSegment> segmentsOfFrameLabels(const std::vector<int>& frameLabel,
                                                  double duration, double minOff);

// Where one speaker's segment is followed by another's after a pause of at most `maxPause`
// seconds, the second voice most likely started while the first was still talking: the window
// embeddings of the shared stretch follow the voice that was there first, so the second one's
// start is what got lost. Its segment is moved back to `overlapSeconds` before the first one's
// end (at most half the first segment back, so a short turn stays its own). Segments stay sorted
// by start; segments of one speaker stay disjoint.
void overlapAtTurnChanges(std::vector<OfflineSegment>& segments, double overlapSeconds,
                          double maxPause);

class OfflineDiarizerManager {
public:
    // Throws what config.validate() throws.
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config = {});

    // Reads the parameters from `folder`. Throws VorentaError for a malformed parameter file.
    void prepareModels(const std::filesystem::path& folder);
    // Uses the built-in parameters.
    void prepareDefaultModels();
    bool isPrepared() const { return params_.has_value(); }
    const EngineParameters& parameters() const;

    // Segments of 16 kHz mono samples, sorted by start; segments of one speaker are disjoint,
    // those of two speakers overlap where one took over from the other without a pause (see
    // overlapAtTurnChanges). Empty or silent input gives no
    // segments. Throws VorentaError when the models were not prepared.
    std::vector<OfflineSegment> process(const std::vector<float>& samples);

private:
    OfflineDiarizerConfig config_;
    std::optional<EngineParameters> params_;
    FeatureExtractor features_;
};

}  // namespace vorenta::diarization
