/*
 * Checks transcript search: runSearch matches a term against each row's text and then its speaker
 * name, and returns the matching row indices, a current position chosen from the prior selection,
 * and an "n/m" count label. Stepping wraps around the matches, and highlight alpha marks the
 * current match more strongly than the others.
 */
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/TranscriptSearch.h"

namespace vorenta::editor {
namespace {

using test::row;

// Rows cover ASCII case, Japanese, a speaker name containing "hello", full-width letters and ß, so
// each case-folding edge has its own row.
std::vector<SpeakerSegment> searchRows() {
    return {row(0, 1, "Hello World", "Alice"), row(1, 2, "こんにちは", "Bob"),
            row(2, 3, "hello again", "hello-bot"), row(3, 4, "ＨＥＬＬＯ", "Carol"),
            row(4, 5, "Straße", "Dave")};
}

// The position is the first match at or after the selection and otherwise wraps to 0. For example,
// selection 4 with matches {0, 2} gives position 0. Row 2 matches by both text and speaker but is
// listed once. "STRASSE" finds nothing, so ß is not folded to ss.
TEST(SearchTest, FindsRowsByTextThenSpeaker) {
    const struct {
        const char* term;
        std::optional<size_t> selected;
        std::vector<size_t> rows;
        int position;
        const char* label;
    } cases[] = {
        {"   ", std::nullopt, {}, -1, "0/0"},
        {"", 1, {}, -1, "0/0"},
        {"nobody", std::nullopt, {}, -1, "0/0"},
        {"HELLO", std::nullopt, {0, 2}, 0, "1/2"},
        {" hello\n", 1, {0, 2}, 1, "2/2"},
        {"hello", 2, {0, 2}, 1, "2/2"},
        {"hello", 4, {0, 2}, 0, "1/2"},  // every match before the selection
        {"bob", std::nullopt, {1}, 0, "1/1"},
        {"ｈｅｌｌｏ", std::nullopt, {3}, 0, "1/1"},  // full width is its own letter
        {"STRASSE", std::nullopt, {}, -1, "0/0"},
        {"straße", std::nullopt, {4}, 0, "1/1"},
    };
    const auto rows = searchRows();
    for (const auto& c : cases) {
        const SearchState s = runSearch(rows, c.term, c.selected);
        EXPECT_EQ(s.matchRows, c.rows) << c.term;
        EXPECT_EQ(s.currentPosition, c.position) << c.term;
        EXPECT_EQ(searchCountLabel(s), c.label) << c.term;
    }
}

TEST(SearchTest, StepsWrapAroundAndMoveTheHighlight) {
    // Row 3 matches only through its speaker name, Carol, because its full-width text has no ASCII
    // "l".
    SearchState s = runSearch(searchRows(), "l", std::nullopt);  // Hello, hello, Carol
    ASSERT_EQ(s.matchRows, (std::vector<size_t>{0, 2, 3}));
    // The current match gets 0.55, other matches get 0.2, and rows that do not match get no
    // highlight.
    EXPECT_EQ(searchHighlightAlpha(s, 0), 0.55);
    EXPECT_EQ(searchHighlightAlpha(s, 2), 0.2);
    EXPECT_EQ(searchHighlightAlpha(s, 1), std::nullopt);

    previousMatch(s);  // from the first to the last
    EXPECT_EQ(currentMatchRow(s), 3u);
    EXPECT_EQ(searchCountLabel(s), "3/3");
    EXPECT_EQ(searchHighlightAlpha(s, 3), 0.55);
    EXPECT_EQ(searchHighlightAlpha(s, 0), 0.2);
    nextMatch(s);  // and back
    EXPECT_EQ(currentMatchRow(s), 0u);
    nextMatch(s);
    EXPECT_EQ(searchCountLabel(s), "2/3");

    // With no matches, stepping changes nothing and the state stays equal to a default
    // SearchState.
    SearchState empty = runSearch(searchRows(), "zzz", 0);
    nextMatch(empty);
    previousMatch(empty);
    EXPECT_EQ(empty, SearchState{});
    EXPECT_EQ(currentMatchRow(empty), std::nullopt);
}

}  // namespace
}  // namespace vorenta::editor
