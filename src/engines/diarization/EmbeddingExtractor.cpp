#include "engines/diarization/EmbeddingExtractor.h"

#include "engines/diarization/SpeakerEmbedding.h"
#include "engines/diarization/SpeechActivity.h"

namespace vorenta::diarization {

namespace {
constexpr size_t kMinFrames = 10;  // 0.1 s
}

EmbeddingExtractor::EmbeddingExtractor(EngineParameters params) : params_(std::move(params)) {}

bool EmbeddingExtractor::statistics(const float* samples, size_t count, std::vector<float>& out) {
    if (samples == nullptr || count == 0) return false;
    const FrameFeatures f = features_.extract(samples, count);
    SegmentationConfig seg;
    const auto prob = speechProbabilities(f, params_.speech, seg);
    std::vector<unsigned char> use(f.count, 0);
    size_t used = 0;
    for (size_t i = 0; i < f.count; ++i)
        if (prob[i] >= seg.onset) {
            use[i] = 1;
            ++used;
        }
    // A slice that is one steady sound has no quiet frames for the detector's floor; then every
    // audible frame is taken as the voice.
    if (used < kMinFrames)
        for (size_t i = 0; i < f.count; ++i)
            use[i] = f.energyDb[i] > params_.speech.absoluteFloorDb ? 1 : 0;
    const FrameStatistics stats(f, use);
    return stats.statistics(0, f.count, kMinFrames, params_.embedding.mean, out);
}

std::vector<float> EmbeddingExtractor::embedding(const float* samples, size_t count) {
    std::vector<float> raw;
    if (!statistics(samples, count, raw)) return {};
    return embedStatistics(params_.embedding, raw);
}

}  // namespace vorenta::diarization
