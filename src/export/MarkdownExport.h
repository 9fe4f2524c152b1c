#pragma once
// The Markdown export: a front-matter block, a title, the speaker list, and the conversation as
// paragraphs, each gathering consecutive rows of one speaker separated by short pauses.
#include <optional>
#include <string>
#include <vector>

#include "export/ExportContext.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// Confidence below which a paragraph is marked "⚠️ " when warnings are on.
inline constexpr float kMarkdownLowConfidenceThreshold = 0.4f;

// The pause (seconds) up to which rows of one speaker join a paragraph: 2.0 strong, 1.0 medium,
// 0.0 weak.
double markdownPauseThreshold(MarkdownPauseGroupStrength strength);

// "MM:SS" below one hour, "H:MM:SS" from one hour on, after rounding to whole seconds (halves
// away from zero): 59.5 → "01:00", 3599.4 → "59:59", 3600 → "1:00:00".
std::string formatMarkdownTime(double seconds);

struct MarkdownRequest {
    std::string title;  // empty: the source file's name without extension, else "Transcript"
    std::string date;   // empty: today's local date, "yyyy-MM-dd"
    std::vector<std::string> tags;
    std::optional<double> pauseThreshold;          // absent: from the settings
    std::optional<bool> showLowConfidenceWarning;  // absent: from the settings
};

// The document; "" when there are no rows. Ends with one line feed after the last paragraph line.
std::string makeMarkdown(const std::vector<SpeakerSegment>& rows, const ExportContext& context,
                         const MarkdownRequest& request);

}  // namespace vorenta
