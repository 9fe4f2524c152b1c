/*
 * row builds a segment with the speaker id and display name set to one value. text and rawText
 * start out equal, so dictionary or merge results can be compared against both. texts pulls out
 * the text column so whole results compare as one vector.
 */
#pragma once
// Small rows for the editor's tests.
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"

namespace vorenta::editor::test {

inline SpeakerSegment row(double start, double end, std::string text, std::string speaker = "話者1",
                          std::string language = "ja") {
    SpeakerSegment s = SpeakerSegment::make();
    s.speakerID = speaker;
    s.speakerDisplayName = speaker;
    s.detectLanguage = std::move(language);
    s.startTime = start;
    s.endTime = end;
    // text must be copied before rawText takes it by move. Swapping these lines would leave text
    // empty.
    s.text = text;
    s.rawText = std::move(text);
    return s;
}

inline std::vector<std::string> texts(const std::vector<SpeakerSegment>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

}  // namespace vorenta::editor::test
