#pragma once
// The two engines the controller holds. Each slot always holds a service: the placeholder until a
// real engine is constructed, and again once it is released. Used by one thread at a time (the
// owner thread between runs, the run's worker during a run).
#include <memory>

#include "core/RunServices.h"
#include "model/DiarizationService.h"
#include "model/TranscriptionService.h"
#include "model/TranscriptionSettings.h"

namespace vorenta {

struct EngineSlots {
    std::unique_ptr<TranscriptionService> transcriber =
        std::make_unique<StubTranscriptionService>();
    std::unique_ptr<DiarizationService> diarizer = std::make_unique<StubDiarizationService>();

    // Construct the real engine when the slot holds the placeholder. A construction failure (or
    // a factory that makes nothing) leaves the placeholder in the slot and is thrown: a
    // placeholder's canned result must never pass for a transcript.
    void prepareTranscriber(EngineFactory& factory, const TranscriptionSettings& settings);
    void prepareDiarizer(EngineFactory& factory, const TranscriptionSettings& settings);
    // Put the placeholder back, destroying the engine (and freeing its memory) now.
    void releaseTranscriber();
    void releaseDiarizer();
};

}  // namespace vorenta
