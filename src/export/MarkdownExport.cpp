/*
 * Builds the whole Markdown export as one string: a front-matter block, a title heading, a speaker
 * line, then one bold-labelled paragraph per run of rows. makeMarkdown takes the pause threshold
 * and the warning flag from the request, or from the settings when the request leaves them out. It
 * collects speakers in order of first appearance, then walks the rows once, merging them into
 * Paragraph records before rendering those. markdownPauseThreshold and formatMarkdownTime are the
 * pure helpers it calls.
 */
#include "export/MarkdownExport.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <unordered_set>

#include "platform/Graphemes.h"

namespace vorenta {

namespace {

// One output paragraph: the first row's speaker, start time and language, the trimmed texts of
// every merged row, and the lowest confidence among them.
struct Paragraph {
    std::string speaker;
    double startTime = 0;
    std::vector<std::string> texts;
    float minConfidence = 1;
    std::string language;
};

// Front-matter values are double-quoted with inner double quotes backslash-escaped.
std::string frontMatterQuoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Only the double quote gets a backslash and every other byte is copied as is, so a"b is
        // written as "a\"b".
        if (c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// Puts sep only between items, and an empty list gives "". The front-matter arrays quote each
// item, while the body's speaker line uses the raw names.
std::string joined(const std::vector<std::string>& items, const char* sep, bool quote) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += quote ? frontMatterQuoted(items[i]) : items[i];
    }
    return out;
}

// localtime_r is the reentrant POSIX form, so no shared static tm is involved.
std::string today() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

}  // namespace

double markdownPauseThreshold(MarkdownPauseGroupStrength strength) {
    switch (strength) {
        case MarkdownPauseGroupStrength::strong:
            return 2.0;
        case MarkdownPauseGroupStrength::medium:
            return 1.0;
        case MarkdownPauseGroupStrength::weak:
            return 0.0;
    }
    // Reached only for a value outside the three listed enumerators, and falls back to the medium
    // pause.
    return 1.0;
}

std::string formatMarkdownTime(double seconds) {
    const double rounded = std::round(seconds);
    // A damaged time still prints something readable instead of overflowing the conversion.
    if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e15) return "--:--";
    const long long total = static_cast<long long>(rounded);
    char buf[48];
    // 3725 s is not below 3600, so it prints "1:02:05": hours unpadded, minutes and seconds two
    // digits.
    if (total < 3600)
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", total / 60, total % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60,
                      total % 60);
    return buf;
}

std::string makeMarkdown(const std::vector<SpeakerSegment>& rows, const ExportContext& ctx,
                         const MarkdownRequest& req) {
    if (rows.empty()) return "";
    const double threshold = req.pauseThreshold.value_or(
        markdownPauseThreshold(ctx.settings.markdownPauseGroupStrength));
    const bool warn =
        req.showLowConfidenceWarning.value_or(ctx.settings.markdownShowLowConfidenceWarning);

    // Each speaker appears once, in order of first appearance: seen filters repeats while the
    // vector keeps the order, so rows A, B, A give [A, B].
    std::vector<std::string> speakers;
    std::unordered_set<std::string> seen;
    for (const auto& r : rows)
        if (seen.insert(r.speakerDisplayName).second) speakers.push_back(r.speakerDisplayName);

    const bool hasSource = !ctx.sourceFile.empty();
    std::string title = req.title;
    if (title.empty()) title = hasSource ? ctx.sourceFile.stem().string() : "Transcript";
    const std::string date = req.date.empty() ? today() : req.date;

    std::string out;
    out.reserve(256 + rows.size() * 80);
    out += "---\ntitle: " + frontMatterQuoted(title) + "\ndate: " + date + "\nspeakers: [" +
           joined(speakers, ", ", true) + "]\n";
    // A non-finite or out-of-range duration writes 0, so the cast to long long cannot overflow.
    const double duration = std::round(ctx.totalAudioDuration);
    out += "duration_seconds: ";
    out += std::isfinite(duration) && std::fabs(duration) < 9.0e18
               ? std::to_string(static_cast<long long>(duration))
               : "0";
    out += '\n';
    if (hasSource) out += "source: " + frontMatterQuoted(ctx.sourceFile.filename().string()) + "\n";
    if (!req.tags.empty()) out += "tags: [" + joined(req.tags, ", ", true) + "]\n";
    out += "---\n\n# " + title + "\n\n**Speakers**: " + joined(speakers, ", ", false) + "\n\n---\n";

    std::vector<Paragraph> paragraphs;
    // Minus infinity makes the first row's gap +inf, which can never be at or below the threshold.
    double previousEnd = -std::numeric_limits<double>::infinity();
    for (const auto& r : rows) {
        const double gap = r.startTime - previousEnd;  // +inf for the first row
        previousEnd = r.endTime;                       // empty rows move the clock too
        std::string text = graphemes::trimSpacesAndTabs(r.text);
        if (text.empty()) continue;
        // A negative gap (overlap) joins too, so overlapping rows of one speaker stay together
        // even when pauses do not.
        if (gap <= threshold && !paragraphs.empty() &&
            paragraphs.back().speaker == r.speakerDisplayName) {
            // With threshold 1.0, a row of the same speaker ending at 10.0 followed by one
            // starting at 10.8 joins (gap 0.8). A start at 11.2 opens a new paragraph, as does any
            // change of speaker.
            auto& p = paragraphs.back();
            p.texts.push_back(std::move(text));
            // One weak row is enough to lower the paragraph's minimum and so mark the whole
            // paragraph.
            if (r.confidence < p.minConfidence) p.minConfidence = r.confidence;
        } else {
            paragraphs.push_back({r.speakerDisplayName,
                                  r.startTime,
                                  {std::move(text)},
                                  r.confidence,
                                  r.detectLanguage});
        }
    }
    for (const auto& p : paragraphs) {
        // Every paragraph line is preceded by an empty line; the text ends right after the last.
        out += '\n';
        // Only values strictly below the threshold are marked, so exactly 0.4 gets no prefix.
        if (warn && p.minConfidence < kMarkdownLowConfidenceThreshold) out += "⚠️ ";
        out += "**[" + formatMarkdownTime(p.startTime) + "] " + p.speaker + "**: ";
        // Paragraphs whose first row is "ja" join their texts with no separator, all others with
        // one space.
        out += joined(p.texts, p.language == "ja" ? "" : " ", false);
        out += '\n';
    }
    return out;
}

}  // namespace vorenta
