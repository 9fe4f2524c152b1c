#pragma once
// The filters that clean one recogniser segment: control tokens, implausible speaking rates and
// hallucinated repetitions. Pure functions; any thread.
#include <string>
#include <string_view>

namespace vorenta {

// `text` without recogniser control tokens ("<|ja|>", "<|0.00|>": every match of <\|[^|]+\|>),
// then trimmed of space separators and tabs at both ends (line breaks stay).
std::string stripSpecialTokens(std::string_view text);

// Sum over the Unicode scalars of 0.5 below U+0100 and 1.0 otherwise: a speaking length in which
// two Latin letters weigh one Japanese character.
double weightedLength(std::string_view text);

// True when `text` cannot have been spoken in `durationSeconds`: too fast or too slow for its
// weighted length, or a bracketed sound label. A duration of zero or less counts as an infinite
// rate (a non-empty text said in no time, or in negative time from reversed timestamps, is too
// fast), not as the plain length/duration quotient, whose negative value would pass every "too
// fast" test and trip the "too slow" one instead; an empty text has rate 0.
bool isImplausibleSegment(std::string_view text, double durationSeconds, bool isJapanese);

// `text` without white space (U+3000 included) and without the marks 、。，,.
std::string normalizeForRepetition(std::string_view text);

// True for a stock closing phrase, a text of nothing but punctuation and spaces (the empty text
// included), or a unit of 1…maxUnit characters repeated back to back at least minRepeat times.
bool isRepetitionHallucination(std::string_view text, int minRepeat = 5, int maxUnit = 10);

// True when some unit of 1…maxUnit characters is followed by blocks of its length that are each
// at least `threshold` similar to it (similarityRatio), minRepeat blocks in all.
bool isSimilarRepetition(std::string_view text, int minRepeat = 5, int maxUnit = 10,
                         double threshold = 0.8);

// 2·LCS(a, b) / (|a| + |b|) over characters (grapheme clusters); 1 when both are empty.
double similarityRatio(std::string_view a, std::string_view b);

}  // namespace vorenta
