#include "core/EngineSlots.h"

namespace vorenta {

void EngineSlots::prepareTranscriber(EngineFactory& factory,
                                     const TranscriptionSettings& settings) {
    if (!isPlaceholder(*transcriber)) return;
    try {
        if (auto made = factory.makeTranscriber(settings)) transcriber = std::move(made);
    } catch (const std::exception&) {
        // The placeholder stays: the run completes with its (empty) result rather than failing.
    }
}

void EngineSlots::prepareDiarizer(EngineFactory& factory, const TranscriptionSettings& settings) {
    if (!isPlaceholder(*diarizer)) return;
    try {
        if (auto made = factory.makeDiarizer(settings)) diarizer = std::move(made);
    } catch (const std::exception&) {
    }
}

void EngineSlots::releaseTranscriber() {
    // Destroy the old engine before the placeholder exists, so nothing overlaps.
    transcriber.reset();
    transcriber = std::make_unique<StubTranscriptionService>();
}

void EngineSlots::releaseDiarizer() {
    diarizer.reset();
    diarizer = std::make_unique<StubDiarizationService>();
}

}  // namespace vorenta
