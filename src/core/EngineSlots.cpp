/*
 * Fills and empties the two engine slots. A prepare call builds the real engine only when the slot
 * holds the placeholder. A release destroys the engine and puts a placeholder back.
 */
#include "core/EngineSlots.h"

#include "platform/Error.h"

namespace vorenta {

void EngineSlots::prepareTranscriber(EngineFactory& factory,
                                     const TranscriptionSettings& settings) {
    // Dereferenced without a check, because each slot always holds a service.
    if (!isPlaceholder(*transcriber)) return;
    auto made = factory.makeTranscriber(settings);
    // Throws before assigning, so the placeholder stays in the slot.
    if (!made) throw VorentaError("Recognizer", -1, "文字起こしエンジンを準備できません");
    transcriber = std::move(made);
}

void EngineSlots::prepareDiarizer(EngineFactory& factory, const TranscriptionSettings& settings) {
    if (!isPlaceholder(*diarizer)) return;
    auto made = factory.makeDiarizer(settings);
    if (!made) throw VorentaError("Diarization", -1, "話者分離エンジンを準備できません");
    diarizer = std::move(made);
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
