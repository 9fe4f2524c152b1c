#pragma once
// The online manager's role here: the speaker embedding of one slice of samples, with the same
// extractor the diarization methods use, so that embeddings of turns, of later re-evaluation
// slices and of the impostor cohort are comparable. Not thread-safe: one object per thread.
#include <cstddef>
#include <vector>

#include "engines/diarization/AudioFeatures.h"
#include "engines/diarization/DiarizationConfig.h"
#include "engines/diarization/EngineParameters.h"

namespace vorenta::diarization {

class EmbeddingExtractor {
public:
    explicit EmbeddingExtractor(EngineParameters params);

    // Raw statistics (kStatisticsDim values) of the speech in the slice; false when it holds
    // less than 0.1 s of audible sound.
    bool statistics(const float* samples, size_t count, std::vector<float>& out);

    // The unit-length embedding of the slice (samples at 16 kHz); empty when it holds too
    // little sound to describe a voice.
    std::vector<float> embedding(const float* samples, size_t count);

    const EngineParameters& parameters() const { return params_; }

private:
    EngineParameters params_;
    FeatureExtractor features_;
};

}  // namespace vorenta::diarization
