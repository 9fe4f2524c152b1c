#pragma once
// Where in time a row is cut when its text is cut in two, and how its word timings are shared
// between the halves.
#include <optional>
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"
#include "model/WordTiming.h"

namespace vorenta::editor {

// Punctuation ignored when the end of the left text is looked up among the word timings:
// 、 。 ！ ？ ! ? … ・ 「 」 『 』 , .
bool isMatchIgnoredCharacter(const std::string& character);

// Where the last characters of the left text were found among the word timings.
struct WordTimingMatch {
    size_t wordIdx = 0;                   // word holding the last matched character
    size_t charIdx = 0;                   // that character's index within the word (in characters)
    double time = 0;                      // split time, clamped to the row's range
    bool isWholeWordConsumed = false;     // the match ends the word (trailing punctuation aside)
    std::vector<WordTiming> left, right;  // the row's word timings cut at the match
};

// Looks up the last (at most 12, punctuation skipped) characters of `left` in the word timings
// near the estimate `estimate` and returns the occurrence whose split time is nearest to it
// (the earlier one on a tie). Absent when the tail is shorter than 3 characters or nowhere found.
// A match that ends a word splits after that word, pushed 70 % into a following pause; a match
// inside a word cuts that word in proportion to the display widths of its two parts.
std::optional<WordTimingMatch> matchWordTimings(const std::string& left,
                                                const std::vector<WordTiming>& words,
                                                double estimate, double start, double end);

struct SplitTimingResult {
    std::vector<WordTiming> left, right;
    double time = 0;
};

// The split time of `row` cut into `left` and `right`: the word-timing match when there is one
// within max(0.3, 0.2 × duration) of the width-proportional estimate, with the word timings cut
// there; otherwise the estimate, and both halves lose their word timings (a far match means the
// text and the timings disagree, and timings from the wrong place would mislead later edits).
SplitTimingResult splitTiming(const SpeakerSegment& row, const std::string& left,
                              const std::string& right);

}  // namespace vorenta::editor
