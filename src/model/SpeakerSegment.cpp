/*
 * Makes new transcript rows with a fresh id, and hashes rows and word timings by folding each
 * field's hash into one seed with hashCombine, in the field order that the defaulted equality
 * uses.
 */
#include "model/SpeakerSegment.h"

#include <functional>

#include "platform/Uuid.h"

namespace vorenta {

SpeakerSegment SpeakerSegment::make() {
    SpeakerSegment s;
    s.id = makeUuid();
    return s;
}

// Maps -0.0 to 0.0 before hashing, so two zeros that compare equal under == always hash alike,
// whatever std::hash does with their bits.
size_t hashFloat(float v) {
    return std::hash<float>{}(v == 0.0f ? 0.0f : v);
}
size_t hashDouble(double v) {
    return std::hash<double>{}(v == 0.0 ? 0.0 : v);
}

size_t hashValue(const WordTiming& w) {
    size_t h = std::hash<std::string>{}(w.text);
    hashCombine(h, hashDouble(w.start));
    hashCombine(h, hashDouble(w.end));
    return h;
}

size_t hashValue(const SpeakerSegment& s) {
    std::hash<std::string> hs;
    size_t h = hs(s.id);
    hashCombine(h, hs(s.speakerID));
    hashCombine(h, hs(s.speakerDisplayName));
    hashCombine(h, hs(s.detectLanguage));
    hashCombine(h, hashDouble(s.startTime));
    hashCombine(h, hashDouble(s.endTime));
    hashCombine(h, hs(s.text));
    hashCombine(h, hs(s.rawText));
    // Mixing the length before the elements keeps lists apart whose concatenated element hashes
    // would otherwise line up, such as an empty embedding against one holding a single value.
    hashCombine(h, s.embedding.size());
    for (float f : s.embedding) hashCombine(h, hashFloat(f));
    hashCombine(h, hashFloat(s.confidence));
    hashCombine(h, s.split ? 1u : 0u);
    hashCombine(h, s.isSpeakerManuallyEdited ? 1u : 0u);
    hashCombine(h, s.wordTimings.size());
    for (const auto& w : s.wordTimings) hashCombine(h, hashValue(w));
    return h;
}

}  // namespace vorenta
