#pragma once
// Speaker embeddings from cepstral and pitch statistics.
//
// The statistics of a stretch of speech frames are the mean and standard deviation of the
// cepstra c1…c19 and the mean and standard deviation of log f0 over voiced frames (40 values).
// Long-term cepstral means carry the vocal tract and the channel, their spread the articulation
// range, and the pitch statistics the voice source — the classic text-independent speaker cues.
// The embedding model centres the statistics on a background mean and projects them onto
// directions that separate background speakers relative to the spread within one speaker (a
// linear discriminant trained by tools/cohort on voices the tests do not use); the result is
// L2-normalised, so cosine similarity is a dot product and embeddings of different calls compare
// directly.
#include <cstddef>
#include <vector>

#include "engines/diarization/AudioFeatures.h"

namespace vorenta::diarization {

inline constexpr size_t kStatisticsDim = 2 * kCepstra + 2;

struct EmbeddingModel {
    std::vector<float> mean;        // kStatisticsDim
    size_t outputDim = 0;           // rows of `projection`
    std::vector<float> projection;  // outputDim × kStatisticsDim, row-major

    // True when the sizes fit together and every value is finite.
    bool isValid() const;
};

// The model built into the engine (trained by tools/cohort).
const EmbeddingModel& defaultEmbeddingModel();

// Prefix sums of the per-frame statistics, so that the statistics of any frame range cost
// O(kStatisticsDim). Only frames marked in `use` take part.
class FrameStatistics {
public:
    FrameStatistics(const FrameFeatures& f, const std::vector<unsigned char>& use);

    // Number of used frames in [begin, end).
    size_t usedFrames(size_t begin, size_t end) const;
    // Raw statistics of the used frames in [begin, end); false when fewer than `minFrames`.
    // The pitch values fall back to `fallback` (the model mean) without voiced frames.
    bool statistics(size_t begin, size_t end, size_t minFrames, const std::vector<float>& fallback,
                    std::vector<float>& out) const;

private:
    size_t n_;
    std::vector<double> count_, sum_, sumSq_, voicedCount_, pitchSum_, pitchSq_;
};

// The unit-length embedding of raw statistics under `model`; empty when the projection is zero.
std::vector<float> embedStatistics(const EmbeddingModel& model, const std::vector<float>& stats);

}  // namespace vorenta::diarization
