#pragma once
// Who spoke when. Implementations: the diarization adapter and the placeholder. An object is used
// by one thread at a time (the run's worker).
#include <filesystem>
#include <string>
#include <vector>

#include "model/DiarizedTurn.h"

namespace vorenta {

class DiarizationService {
public:
    virtual ~DiarizationService() = default;

    // The labelled turns of the audio file, in time order. Throws VorentaError on failure.
    virtual std::vector<DiarizedTurn> diarize(const std::filesystem::path& audioURL) = 0;

    // The voice embedding of contiguous 16 kHz mono samples; empty when the engine fails.
    // Never throws.
    virtual std::vector<float> extractEmbedding(const std::vector<float>& samples) noexcept = 0;
};

// Placeholder: one turn "spkA", embedding of eight 0.1 values, 0–30 s; no embeddings.
class StubDiarizationService final : public DiarizationService {
public:
    std::vector<DiarizedTurn> diarize(const std::filesystem::path&) override {
        return {DiarizedTurn{"spkA", std::vector<float>(8, 0.1f),
                             MediaTimeRange{MediaTime{0, kMediaTimescale},
                                            MediaTime{30 * kMediaTimescale, kMediaTimescale}}}};
    }
    std::vector<float> extractEmbedding(const std::vector<float>&) noexcept override { return {}; }
};

inline bool isPlaceholder(const DiarizationService& s) {
    return dynamic_cast<const StubDiarizationService*>(&s) != nullptr;
}

}  // namespace vorenta
