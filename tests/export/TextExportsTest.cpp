/*
 * Checks the SRT, TXT, CSV and Markdown exports against golden files made from the shared fixture
 * rows. It then covers what shapes those files: millisecond timestamp rounding with a placeholder
 * for unusable times, Markdown's whole-second times, the pause rule that joins one speaker's
 * consecutive rows into a paragraph, the low-confidence mark, and the title, date and source
 * fallbacks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ExportFixture.h"
#include "export/MarkdownExport.h"
#include "export/TextExports.h"

namespace vorenta {
namespace {

// Points at the first differing byte, which a plain string comparison of a whole file hides.
::testing::AssertionResult sameText(const std::string& expected, const std::string& actual) {
    // The failure message shows up to 80 bytes, starting 40 before the first mismatch, from both
    // texts. substr clips at the end of the string. A cut can fall inside a multibyte UTF-8
    // character, so the context may show broken characters.
    if (expected == actual) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    const size_t from = i > 40 ? i - 40 : 0;
    return ::testing::AssertionFailure()
           << "first difference at byte " << i << "\nexpected: …" << expected.substr(from, 80)
           << "\nactual:   …" << actual.substr(from, 80);
}

TEST(TextExportsTest, FilesMatchTheGoldenCopies) {
    const auto rows = test::exportFixtureRows();
    MarkdownRequest md;
    md.title = "週次\"定例\"会議";
    md.date = "2026-12-12";
    md.tags = {"transcript", "定例"};
    struct Case {
        const char* golden;
        std::string actual;
    } cases[] = {
        {"transcript.srt", makeSRT(rows)},
        {"transcript.txt", makeTXT(rows)},
        {"transcript.csv", makeCSV(rows)},
        {"transcript.md", makeMarkdown(rows, test::exportFixtureContext(), md)},
    };
    for (const auto& c : cases) {
        const std::string expected = test::readGolden(c.golden);
        // readGolden yields an empty string when the file cannot be opened. An empty golden copy
        // is therefore treated as an error instead of being compared.
        ASSERT_FALSE(expected.empty()) << c.golden;
        EXPECT_TRUE(sameText(expected, c.actual)) << c.golden;
    }
}

TEST(TextExportsTest, NoRows) {
    EXPECT_EQ(makeSRT({}), "");
    EXPECT_EQ(makeTXT({}), "");
    // CSV keeps its header, without a trailing line feed, even when there are no rows. The other
    // formats produce nothing.
    EXPECT_EQ(makeCSV({}), "index,start,end,speaker,text");
    EXPECT_EQ(makeMarkdown({}, test::exportFixtureContext(), {}), "");
}

// Milliseconds round half away from zero: 0.0125 becomes 013 and 0.9995 carries into the next
// second. 359999.9999 carries into hour 100, so hours are not limited to two digits. NaN, infinity
// and values as large as 1e300 print dashes, so the export still finishes.
TEST(TextExportsTest, TimestampsRoundToMillisecondsHalfAway) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char* srt;
    } cases[] = {
        {3661.0005, "01:01:01,001"},
        {0.0004, "00:00:00,000"},
        {0.0125, "00:00:00,013"},
        {0.9995, "00:00:01,000"},
        {359999.9999, "100:00:00,000"},
        {-0.0, "00:00:00,000"},
        // Damaged rows must not stop the export.
        {std::nan(""), "--:--:--,---"},
        {inf, "--:--:--,---"},
        {1e300, "--:--:--,---"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatExportTimestamp(c.seconds, ','), c.srt) << c.seconds;
        std::string csv = c.srt;
        // The CSV form differs only in the millisecond separator, which is four characters from
        // the end.
        csv[csv.size() - 4] = '.';
        EXPECT_EQ(formatExportTimestamp(c.seconds, '.'), csv) << c.seconds;
    }
}

// Times round to whole seconds with halves going up, so 59.5 becomes 01:00 and 3599.5 becomes
// 1:00:00. Times under an hour are written mm:ss, and from an hour on h:mm:ss with unpadded hours.
TEST(MarkdownExportTest, StartTimesRoundToWholeSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0.49, "00:00"},     {59.5, "01:00"},       {3599.4, "59:59"},   {3600, "1:00:00"},
        {3599.5, "1:00:00"}, {360000, "100:00:00"}, {7322.6, "2:02:03"}, {std::nan(""), "--:--"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(formatMarkdownTime(t), text) << t;
}

// Paragraph lines of the document, without the header.
std::vector<std::string> paragraphs(const std::string& md) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The search starts at "**[", so a warning mark before a paragraph is not part of the returned
    // line. If the last paragraph has no line feed, find gives npos, substr takes the rest of the
    // text, and the next find from npos ends the loop.
    while ((pos = md.find("**[", pos)) != std::string::npos) {
        const size_t end = md.find('\n', pos);
        out.push_back(md.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// strong joins across gaps of both 1.0 s and 1.5 s. medium joins across 1.0 s but not 1.5 s, and
// weak joins across neither. The overlap within B joins at every strength, and a change of speaker
// always starts a new paragraph. Row c at 4.5 s shows as [00:05] because of half-up rounding.
TEST(MarkdownExportTest, PauseStrengthDecidesWhichRowsJoin) {
    using test::exportRow;
    // Gaps: 1.0 s and 1.5 s within A, none at the change to B, an overlap within B.
    const std::vector<SpeakerSegment> rows = {
        exportRow(1, "a", "A", "en", 0, 1, "a", 1),   exportRow(2, "a", "A", "en", 2, 3, "b", 1),
        exportRow(3, "a", "A", "en", 4.5, 5, "c", 1), exportRow(4, "b", "B", "en", 5, 6, "d", 1),
        exportRow(5, "b", "B", "en", 5.5, 7, "e", 1),
    };
    struct Case {
        MarkdownPauseGroupStrength strength;
        std::vector<std::string> lines;
    } cases[] = {
        {MarkdownPauseGroupStrength::strong, {"**[00:00] A**: a b c", "**[00:05] B**: d e"}},
        {MarkdownPauseGroupStrength::medium,
         {"**[00:00] A**: a b", "**[00:05] A**: c", "**[00:05] B**: d e"}},
        {MarkdownPauseGroupStrength::weak,
         {"**[00:00] A**: a", "**[00:02] A**: b", "**[00:05] A**: c", "**[00:05] B**: d e"}},
    };
    for (const auto& c : cases) {
        ExportContext ctx;
        ctx.settings.markdownPauseGroupStrength = c.strength;
        EXPECT_EQ(paragraphs(makeMarkdown(rows, ctx, {})), c.lines) << rawValue(c.strength);
    }
    // An explicit threshold wins over the setting.
    ExportContext ctx;
    ctx.settings.markdownPauseGroupStrength = MarkdownPauseGroupStrength::weak;
    MarkdownRequest req;
    req.pauseThreshold = 2.0;
    // A threshold of 2.0 joins across both of A's gaps, which leaves one paragraph for A and one
    // for B.
    EXPECT_EQ(paragraphs(makeMarkdown(rows, ctx, req)).size(), 2u);
}

TEST(MarkdownExportTest, LowConfidenceMarkFollowsTheParagraphMinimum) {
    using test::exportRow;
    const std::vector<SpeakerSegment> rows = {exportRow(1, "a", "A", "ja", 0, 1, "高い", 0.9f),
                                              exportRow(2, "a", "A", "ja", 1, 2, "低い", 0.3f),
                                              exportRow(3, "b", "B", "ja", 2, 3, "境界", 0.4f)};
    ExportContext ctx;
    MarkdownRequest req;
    // Rows 1 and 2 join into one paragraph whose lowest confidence is 0.3, and the mark is placed
    // at the start of that paragraph's line.
    EXPECT_EQ(paragraphs(makeMarkdown(rows, ctx, req)),
              (std::vector<std::string>{"**[00:00] A**: 高い低い", "**[00:02] B**: 境界"}));
    EXPECT_NE(makeMarkdown(rows, ctx, req).find("\n⚠️ **[00:00] A**"), std::string::npos);
    req.showLowConfidenceWarning = false;
    EXPECT_EQ(makeMarkdown(rows, ctx, req).find("⚠️"), std::string::npos);
}

TEST(MarkdownExportTest, TitleDateAndSourceFallBack) {
    using test::exportRow;
    // Text that is only white space, including U+3000, or empty gives no paragraph, yet both
    // speakers are still listed. 2.5 s of audio is written as duration_seconds 3.
    const std::vector<SpeakerSegment> blank = {exportRow(1, "a", "A", "ja", 0, 1, " \u3000\t", 1),
                                               exportRow(2, "b", "B", "ja", 1, 2, "", 1)};
    ExportContext ctx;
    ctx.totalAudioDuration = 2.5;
    const std::string none = makeMarkdown(blank, ctx, {});
    // No file: "Transcript", no source line, no tags line; only white space: no paragraph.
    EXPECT_NE(none.find("title: \"Transcript\"\n"), std::string::npos);
    EXPECT_NE(none.find("\n# Transcript\n"), std::string::npos);
    EXPECT_NE(none.find("speakers: [\"A\", \"B\"]\nduration_seconds: 3\n---\n"), std::string::npos);
    EXPECT_EQ(none.find("source:"), std::string::npos);
    EXPECT_EQ(none.find("**["), std::string::npos);
    EXPECT_TRUE(none.ends_with("**Speakers**: A, B\n\n---\n")) << none;
    // Today's date in yyyy-MM-dd.
    const size_t d = none.find("\ndate: ") + 7;
    const std::string date = none.substr(d, none.find('\n', d) - d);
    ASSERT_EQ(date.size(), 10u);
    EXPECT_TRUE(date[4] == '-' && date[7] == '-') << date;

    // The title is the file name without its last extension, so inner dots are kept. The source
    // line is the whole file name without the directory.
    ctx.sourceFile = "/x/週次 会議.final.m4a";
    const std::string withFile = makeMarkdown(blank, ctx, {});
    EXPECT_NE(withFile.find("title: \"週次 会議.final\"\n"), std::string::npos);
    EXPECT_NE(withFile.find("source: \"週次 会議.final.m4a\"\n"), std::string::npos);
}

}  // namespace
}  // namespace vorenta
