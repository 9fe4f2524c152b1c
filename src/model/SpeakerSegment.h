#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "model/WordTiming.h"

namespace vorenta {

// One transcript row. `id` (an upper-case UUID) is fixed when the row is made; every other field
// may change in place. Times are seconds from the start of the source file.
struct SpeakerSegment {
    std::string id;
    std::string speakerID;
    std::string speakerDisplayName;
    std::string detectLanguage;  // "ja", "en", …; empty when unknown
    double startTime = 0;
    double endTime = 0;
    std::string text;     // shown and exported (after the custom dictionary)
    std::string rawText;  // before the custom dictionary; the dictionary is re-applied from it
    std::vector<float> embedding;
    float confidence = 1.0f;
    bool split = false;
    bool isSpeakerManuallyEdited = false;
    std::vector<WordTiming> wordTimings;

    // A new row with a fresh id.
    static SpeakerSegment make();

    // All thirteen fields in order; floating point compares numerically (NaN unequal).
    friend bool operator==(const SpeakerSegment&, const SpeakerSegment&) = default;
};

// Combines the same fields as equality, in the same order; a zero of either sign hashes alike.
size_t hashValue(const SpeakerSegment& s);
size_t hashValue(const WordTiming& w);

// Hash combination shared by the value types (boost-style mixing, 64-bit).
inline void hashCombine(size_t& seed, size_t v) {
    seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
size_t hashFloat(float v);
size_t hashDouble(double v);

}  // namespace vorenta

template <>
struct std::hash<vorenta::SpeakerSegment> {
    size_t operator()(const vorenta::SpeakerSegment& s) const { return vorenta::hashValue(s); }
};
template <>
struct std::hash<vorenta::WordTiming> {
    size_t operator()(const vorenta::WordTiming& w) const { return vorenta::hashValue(w); }
};
