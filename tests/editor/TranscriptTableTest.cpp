/*
 * Exercises the pure helpers behind the transcript table: time formatting, the snapshot hash that
 * decides reloads, the ordering of the speaker dropdown, speaker-fit scoring against per-speaker
 * mean embeddings, cell commits with pending body splits, and the enabled items of the row menu.
 * Each test builds rows with test::row and checks only returned values or the rows it mutates.
 */
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/TableEditing.h"
#include "editor/TableRows.h"
#include "editor/TableTime.h"

namespace vorenta::editor {
namespace {

using test::row;

// Rounding to hundredths happens before the value is split into hours, minutes and seconds. So
// 59.999 becomes 60.00 and carries to 00:01:00.00, and 3599.995 carries into the hour. Hours are
// not capped at two digits, and a negative value gets a leading sign.
TEST(TableTimeTest, RoundsToHundredthsBeforeCarrying) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00.00"},        {59.999, "00:01:00.00"},  {3725.456, "01:02:05.46"},
        {0.005, "00:00:00.01"},  // half away from zero
        {3599.995, "01:00:00.00"}, {360000, "100:00:00.00"}, {-1.5, "-00:00:01.50"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTableTime(c.seconds), c.text) << c.seconds;
}

// The hash covers text, display name, speaker id, confidence, id, row order and row count. Start
// and end times and word timings are left out, so editing times alone never forces a reload.
TEST(SnapshotHashTest, FollowsWhatTheCellsReadButNotTheTimes) {
    const std::vector<SpeakerSegment> base = {row(0, 1, "はい"), row(1, 2, "いいえ", "話者2")};
    const size_t h = snapshotHash(base);

    // Each call copies base, applies one change and hashes the copy, so every expectation compares
    // against the untouched hash h.
    auto changed = [&](auto change) {
        auto rows = base;
        change(rows);
        return snapshotHash(rows);
    };
    EXPECT_EQ(changed([](auto& r) {
                  r[0].startTime = 0.5;
                  r[1].endTime = 9;
              }),
              h);
    EXPECT_EQ(changed([](auto& r) { r[0].wordTimings = {{"はい", 0, 1}}; }), h);
    EXPECT_NE(changed([](auto& r) { r[1].text = "いえ"; }), h);
    EXPECT_NE(changed([](auto& r) { r[1].speakerDisplayName = "佐藤"; }), h);
    EXPECT_NE(changed([](auto& r) { r[1].speakerID = "話者3"; }), h);
    EXPECT_NE(changed([](auto& r) { r[0].confidence = 0.5f; }), h);
    EXPECT_NE(changed([](auto& r) { r[0].id = SpeakerSegment::make().id; }), h);
    EXPECT_NE(changed([](auto& r) { std::swap(r[0], r[1]); }), h);
    EXPECT_NE(changed([](auto& r) { r.pop_back(); }), h);

    // -0.0f compares equal to 0.0f but has different bits. The hash must treat the two as the same
    // confidence.
    auto zero = base, negativeZero = base;
    zero[0].confidence = 0.0f;
    negativeZero[0].confidence = -0.0f;
    EXPECT_EQ(snapshotHash(zero), snapshotHash(negativeZero));
}

// Every row shares the same times and text, so only the speaker name differs between rows.
std::vector<SpeakerSegment> rowsNamed(const std::vector<std::string>& names) {
    std::vector<SpeakerSegment> rows;
    for (const auto& n : names) rows.push_back(row(0, 1, "x", n));
    return rows;
}

// Names are ordered by count descending, with ties broken by first appearance, and the list is cut
// at eight. For {"C","A","B","B"}, B has 2 and comes first, then C before A. In the last case the
// second "9" moves it to the front and pushes "8" out.
TEST(MajorSpeakerNamesTest, ByCountThenFirstAppearanceAtMostEight) {
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {}},
        {{"B", "A", "A", "B", "C"}, {"B", "A", "C"}},
        {{"C", "A", "B", "B"}, {"B", "C", "A"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "9"},
         {"9", "1", "2", "3", "4", "5", "6", "7"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(majorSpeakerNames(rowsNamed(c.names)), c.expected) << c.names.size();
}

// Fit is the cosine of a row's embedding with its speaker's mean. Rows without an embedding, such
// as rows[3], add nothing to the mean.
TEST(SpeakerFitTest, ScoresAgainstTheSpeakersMeanEmbedding) {
    std::vector<SpeakerSegment> rows = {row(0, 1, "a", "S1"), row(1, 2, "b", "S1"),
                                        row(2, 3, "c", "S2"), row(3, 4, "d", "S1")};
    rows[0].embedding = {1, 0};
    rows[1].embedding = {0.6f, 0.8f};  // S1's mean: (0.8, 0.4)
    rows[2].embedding = {0, 1};        // alone: its own mean
    const MeanEmbeddings means = meanEmbeddingsBySpeaker(rows);

    const auto first = speakerFitScore(rows[0], means);
    ASSERT_TRUE(first);
    // The cosine of (1, 0) with (0.8, 0.4) is 0.8 / |(0.8, 0.4)| = 0.8 / √0.8 ≈ 0.894, so the
    // tooltip rounds it to 89%.
    EXPECT_NEAR(*first, 0.8f / std::sqrt(0.8f), 1e-5);  // 0.894
    EXPECT_EQ(speakerFit(rows[0], first), SpeakerFit::good);
    EXPECT_EQ(speakerFitTooltip(rows[0], first), "信頼度: 89%");

    const auto lone = speakerFitScore(rows[2], means);
    ASSERT_TRUE(lone);
    EXPECT_NEAR(*lone, 1.0f, 1e-6);

    EXPECT_FALSE(speakerFitScore(rows[3], means));  // no embedding: no colour, no tooltip
    EXPECT_EQ(speakerFit(rows[3], std::nullopt), SpeakerFit::none);
    EXPECT_FALSE(speakerFitColour(SpeakerFit::none, false));
    EXPECT_EQ(speakerFitTooltip(rows[3], std::nullopt), "");

    // A cache made before the row got its speaker has no mean for it.
    SpeakerSegment newcomer = row(4, 5, "e", "S9");
    newcomer.embedding = {1, 1};
    // A speaker missing from the means gives 0.75 rather than no score.
    EXPECT_EQ(speakerFitScore(newcomer, means), 0.75f);
    newcomer.embedding = {1, 1, 1};
    // An embedding whose length differs from the mean's gives -1.
    EXPECT_EQ(speakerFitScore(newcomer, {{"S9", {1, 1}}}), -1.0f);
}

// In these cases, 0.8 and above is good, 0.65 and above is fair, and anything lower is poor. The
// class uses the raw score but the tooltip rounds the percentage, so 0.7999 is fair yet reads 80%.
// A manual edit gives manual whatever the score.
TEST(SpeakerFitTest, ClassesAndTooltips) {
    SpeakerSegment automatic = row(0, 1, "a");
    SpeakerSegment manual = automatic;
    manual.isSpeakerManuallyEdited = true;
    const struct {
        const SpeakerSegment* row;
        std::optional<float> score;
        SpeakerFit fit;
        const char* tooltip;
    } cases[] = {
        {&automatic, 0.8f, SpeakerFit::good, "信頼度: 80%"},
        {&automatic, 0.7999f, SpeakerFit::fair, "信頼度: 80%"},
        {&automatic, 0.65f, SpeakerFit::fair, "信頼度: 65%"},
        {&automatic, 0.6449f, SpeakerFit::poor, "信頼度: 64%"},
        {&automatic, 0.125f, SpeakerFit::poor, "信頼度: 13%"},  // half away from zero
        {&automatic, -1.0f, SpeakerFit::poor, "信頼度: -100%"},
        {&automatic, std::nullopt, SpeakerFit::none, ""},
        {&manual, 0.9f, SpeakerFit::manual, "手修正済み（自動評価の対象外）"},
        {&manual, std::nullopt, SpeakerFit::manual, "手修正済み（自動評価の対象外）"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speakerFit(*c.row, c.score), c.fit) << c.tooltip;
        EXPECT_EQ(speakerFitTooltip(*c.row, c.score), c.tooltip);
    }
}

// A speaker commit stores the typed display name untrimmed and leaves speakerID as it was. It
// always sets the manual flag, so the row drops out of automatic fit scoring.
TEST(CommitEditTest, WritesTheEditedFieldAndMarksManualSpeakers) {
    std::vector<SpeakerSegment> rows = {row(0, 1, "はい", "佐藤"), row(1, 2, "いいえ", "鈴木")};
    std::optional<PendingBodySplit> none;

    // The same name as before still counts as a choice by hand.
    EXPECT_TRUE(commitEdit(rows, 0, ColumnKind::speaker, "佐藤", none).applied);
    EXPECT_EQ(rows[0].speakerDisplayName, "佐藤");
    EXPECT_EQ(rows[0].speakerID, "佐藤");
    EXPECT_TRUE(rows[0].isSpeakerManuallyEdited);
    EXPECT_EQ(speakerFit(rows[0], 0.2f), SpeakerFit::manual);

    EXPECT_TRUE(commitEdit(rows, 1, ColumnKind::speaker, " 田中 ", none).applied);
    EXPECT_EQ(rows[1].speakerDisplayName, " 田中 ");
    EXPECT_EQ(rows[1].speakerID, "鈴木");

    // A body commit writes both text and rawText and leaves the speaker alone.
    EXPECT_TRUE(commitEdit(rows, 1, ColumnKind::body, "いいえ、違います", none).applied);
    EXPECT_EQ(rows[1].text, "いいえ、違います");
    EXPECT_EQ(rows[1].rawText, "いいえ、違います");
    EXPECT_EQ(rows[1].speakerDisplayName, " 田中 ");

    const auto before = rows;
    // An out-of-range row and a time column are not applied, and the rows stay unchanged.
    EXPECT_FALSE(commitEdit(rows, 2, ColumnKind::body, "消えた行", none).applied);
    EXPECT_FALSE(commitEdit(rows, 0, ColumnKind::startTime, "00:00:09.00", none).applied);
    EXPECT_EQ(rows, before);
}

// A commit always clears the pending split. It carries out the split only when the pending row is
// the row being committed.
TEST(CommitEditTest, CarriesOutOnlyThePendingSplitOfThisEdit) {
    std::vector<SpeakerSegment> rows = {row(0, 4, "はい"), row(4, 8, "いいえ")};

    // Offset 3 falls after 今日は, so committing this text splits row 1 into 今日は and 晴れ.
    std::optional<PendingBodySplit> pending = bodySplitRequest(1, "今日は晴れ", 3, true);
    ASSERT_TRUE(pending);
    EditCommit c = commitEdit(rows, 1, ColumnKind::body, "今日は晴れ", pending);
    EXPECT_FALSE(pending);
    ASSERT_TRUE(c.split);
    EXPECT_EQ(test::texts(c.split->rows), (std::vector<std::string>{"はい", "今日は", "晴れ"}));

    // A request for a row whose commit was dropped must not split a later edit.
    pending = PendingBodySplit{5, 2};
    EXPECT_FALSE(commitEdit(rows, 5, ColumnKind::body, "x", pending).split);
    EXPECT_FALSE(pending);
    pending = PendingBodySplit{0, 1};
    EXPECT_FALSE(commitEdit(rows, 1, ColumnKind::body, "あいう", pending).split);
    EXPECT_FALSE(pending);
}

// Offsets count UTF-16 units: a is 1, the emoji is 2 and b is 1. A split is requested only with
// the modifier held and the caret strictly inside the text, so 0 and 4 are refused.
TEST(CommitEditTest, SplitIsRequestedOnlyWithTheCaretInside) {
    const std::string text = "a😀b";  // 4 UTF-16 code units
    const struct {
        size_t offset;
        bool modifier;
        bool requested;
    } cases[] = {
        {0, true, false}, {1, true, true}, {3, true, true}, {4, true, false}, {2, false, false}};
    for (const auto& c : cases)
        EXPECT_EQ(bodySplitRequest(7, text, c.offset, c.modifier).has_value(), c.requested)
            << c.offset;
}

// A clicked row outside the selection replaces the selection. No clicked row, a row past the count
// of 6, a locked table, an open editor or a running mutation each empty the menu. Merge needs a
// contiguous run of at least two rows.
TEST(RowMenuTest, EnabledItemsFollowTheSelection) {
    const struct {
        const char* name;
        bool locked, editing, mutating;
        std::optional<size_t> clicked;
        std::vector<size_t> selection;
        bool empty;
        std::vector<size_t> shownSelection;
        bool merge;
    } cases[] = {
        {"contiguous run", false, false, false, 3, {2, 3, 4}, false, {2, 3, 4}, true},
        {"gap", false, false, false, 2, {2, 4}, false, {2, 4}, false},
        {"click outside", false, false, false, 5, {1, 2}, false, {5}, false},
        {"single", false, false, false, 0, {0}, false, {0}, false},
        {"no row", false, false, false, std::nullopt, {1, 2}, true, {1, 2}, false},
        {"past end", false, false, false, 9, {}, true, {}, false},
        {"locked", true, false, false, 1, {1, 2}, true, {1, 2}, false},
        {"editing", false, true, false, 1, {1, 2}, true, {1, 2}, false},
        {"mutating", false, false, true, 1, {1, 2}, true, {1, 2}, false},
    };
    for (const auto& c : cases) {
        const RowMenuState m =
            rowMenuState(c.locked, c.editing, c.mutating, c.clicked, 6, c.selection);
        EXPECT_EQ(m.isEmpty, c.empty) << c.name;
        EXPECT_EQ(m.selection, c.shownSelection) << c.name;
        EXPECT_EQ(m.canMerge, c.merge) << c.name;
        // Play, add, split and delete are all enabled exactly when the menu is not empty.
        EXPECT_EQ(m.canPlay && m.canAdd && m.canSplit && m.canDelete, !c.empty) << c.name;
    }
}

}  // namespace
}  // namespace vorenta::editor
