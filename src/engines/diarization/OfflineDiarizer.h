#pragma once
// The offline method (`vbx`): speech activity over the whole recording, embeddings of
// overlapping windows inside speech, agglomerative initialisation and VB-HMM resegmentation, then
// every speech frame labelled by its nearest window. See DiarizationConfig.h for the mapping of
// the configuration. Not thread-safe: one object per thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engines/diarization/AudioFeatures.h"
#include "engines/diarization/DiarizationConfig.h"
#include "engines/diarization/EngineParameters.h"

namespace vorenta::diarization {

struct OfflineSegment {
    std::string speakerId;  // "speaker_0", "speaker_1", … numbered by first appearance
    float startSeconds = 0;
    float endSeconds = 0;
};

class OfflineDiarizerManager {
public:
    explicit OfflineDiarizerManager(OfflineDiarizerConfig config = {});

    // Reads the parameters from `folder`. Throws VorentaError for a malformed parameter file.
    void prepareModels(const std::filesystem::path& folder);
    // Uses the built-in parameters.
    void prepareDefaultModels();
    bool isPrepared() const { return params_.has_value(); }
    const EngineParameters& parameters() const;

    // Segments of 16 kHz mono samples, sorted by start, disjoint. Empty or silent input gives no
    // segments. Throws VorentaError when the models were not prepared.
    std::vector<OfflineSegment> process(const std::vector<float>& samples);

private:
    OfflineDiarizerConfig config_;
    std::optional<EngineParameters> params_;
    FeatureExtractor features_;
};

}  // namespace vorenta::diarization
