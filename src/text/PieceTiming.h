#pragma once
// Time ranges for the pieces of a split text, from word timings or, without them, from the
// estimated spoken length of each piece. Times are seconds on one axis (file times in the run).
// Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

#include "model/WordTiming.h"

namespace vorenta {

struct CharacterTiming {
    std::string character;  // one grapheme cluster
    double start = 0;
    double end = 0;
};

struct TimeRange {
    double start = 0;
    double end = 0;
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// Each word's time divided evenly among its characters (a word of zero length lasts 0.0001 s).
std::vector<CharacterTiming> characterTimings(const std::vector<WordTiming>& wordTimings);

// One range per piece, laid end to end from spanStart, the last ending at spanEnd. Pieces are
// located in the character timings (punctuation skipped, a look-ahead of six characters); a piece
// lasts at least 0.05 s. Without character timings the span is shared by distributeByWeight.
std::vector<TimeRange> alignPieceTimes(const std::vector<std::string>& pieces,
                                       const std::vector<CharacterTiming>& charTimings,
                                       double spanStart, double spanEnd);

// The span shared in proportion to each piece's estimated spoken length (morae for Japanese,
// syllables otherwise); evenly when every piece weighs nothing. The last piece ends exactly at
// spanEnd.
std::vector<TimeRange> distributeByWeight(const std::vector<std::string>& pieces, double spanStart,
                                          double spanEnd);

// Morae of a romanised Japanese text (long vowels count two, doubled consonants and syllabic n
// one); at least 1.
int estimateMoraCount(std::string_view romanized);
// Vowel groups (a i u e o y) of a text; at least 1.
int estimateSyllableCount(std::string_view text);

// The word timings that start inside [start, end), or at `end` itself for the last piece, in
// order and unchanged.
std::vector<WordTiming> wordTimingsInRange(const std::vector<WordTiming>& wordTimings, bool isLast,
                                           double start, double end);

}  // namespace vorenta
