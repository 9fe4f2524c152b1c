// The sheets' rules: enabled states, value and count texts, the merge stepper's range, the
// confidence badge, the preview's listing and the name edits after a confirmed merge.
#include <gtest/gtest.h>

#include "core/SheetRules.h"
#include "dictionary/CustomDictionaryStore.h"
#include "dictionary/DictionaryEntryInput.h"

namespace vorenta {
namespace {

// From the table, the three dividing controls follow devideTranscription and the language control
// follows singleLanguageTranscription. For example, devide off with single on gives {false, false,
// false, true}.
TEST(SheetRulesTest, DependentSettingsFollowTheirSwitch) {
    struct Case {
        bool devide, single;
        SettingsControlsEnabled want;
    };
    const Case cases[] = {
        {true, true, {true, true, true, true}},
        {false, true, {false, false, false, true}},
        {true, false, {true, true, true, false}},
        {false, false, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        TranscriptionSettings s;
        s.devideTranscription = c.devide;
        s.singleLanguageTranscription = c.single;
        // The other switches must not matter.
        s.enhancedDiarization = !c.devide;
        s.devideTranscription2 = c.devide;
        const auto e = settingsControlsEnabled(s);
        // A bool becomes 0 or 1 here, so a failing case is tagged "10" for devide on and single
        // off.
        SCOPED_TRACE(std::to_string(c.devide) + std::to_string(c.single));
        EXPECT_EQ(e.enhancedDiarization, c.want.enhancedDiarization);
        EXPECT_EQ(e.devideTranscription2, c.want.devideTranscription2);
        EXPECT_EQ(e.devideMinLength, c.want.devideMinLength);
        EXPECT_EQ(e.transcriptionLanguage, c.want.transcriptionLanguage);
    }
}

// Numbers are written without grouping and with a space before the unit. An empty overlay message
// falls back to the downloading text, and any other message passes through unchanged.
TEST(SheetRulesTest, ValueAndCountTexts) {
    EXPECT_EQ(chunkDurationText(20), "20 分");
    EXPECT_EQ(chunkDurationText(3), "3 分");
    EXPECT_EQ(devideMinLengthText(25), "25 文字");
    EXPECT_EQ(settingsOverlayText(""), "ダウンロード中…");
    EXPECT_EQ(settingsOverlayText("モデル削除中…"), "モデル削除中…");
    EXPECT_EQ(dictionaryCountLine(0), "0 / 1000");
    EXPECT_EQ(dictionaryCountLine(1000), "1000 / 1000");  // no grouping
}

// Adding stays possible only while the count is under 1000. A count at or above it disables the
// button.
TEST(SheetRulesTest, DictionaryAddStopsAtTheCapacity) {
    EXPECT_TRUE(dictionaryAddEnabled(0));
    EXPECT_TRUE(dictionaryAddEnabled(999));
    EXPECT_FALSE(dictionaryAddEnabled(1000));
    EXPECT_FALSE(dictionaryAddEnabled(1200));  // a file edited by hand may hold more
}

TEST(SheetRulesTest, EntrySaveNeedsBothFieldsBeyondWhiteSpace) {
    struct Case {
        const char* word;
        const char* reading;
        bool enabled;
    };
    // A field counts as blank when it holds only ASCII white space or U+3000, and spaces around
    // real content are allowed. 〇 (U+3007) starts with the same bytes E3 80 as U+3000, so the
    // blank test must compare the whole three-byte character.
    const Case cases[] = {
        {"東京都", "トウキョウト", true},
        {"", "トウキョウト", false},
        {"東京都", "", false},
        {"   ", "トウキョウト", false},
        {"東京都", " \t\n ", false},
        {"\u3000\u3000", "トウキョウト", false},  // ideographic spaces only
        {" 都 ", " ト ", true},
        {"〇", "マル", true},  // shares a lead byte with U+3000
    };
    for (const auto& c : cases)
        EXPECT_EQ(dictionaryEntrySaveEnabled(c.word, c.reading), c.enabled)
            << c.word << "|" << c.reading;
}

// The third argument is the reading proposed for the previous word. A reading that is empty or
// still equals that proposal is replaced by the new word's katakana. Any other reading is kept,
// and an emptied word empties the proposal.
TEST(SheetRulesTest, ReadingIsProposedUntilTheUserWritesOne) {
    struct Case {
        const char* word;
        const char* reading;
        const char* previous;
        const char* want;
    };
    const Case cases[] = {
        {"とうきょう", "", "", "トウキョウ"},                  // empty: proposed
        {"とうきょう", "トウキョ", "トウキョ", "トウキョウ"},  // still the proposal: follows
        {"とうきょう", "ヨミ", "トウキョ", "ヨミ"},            // written by the user: kept
        {"とうきょう", "ヨミ", "", "ヨミ"},
        {"", "ト", "ト", ""},  // word emptied: so is its proposal
    };
    for (const auto& c : cases)
        EXPECT_EQ(readingAfterWordChange(c.word, c.reading, c.previous), c.want) << c.word;
    // For kanji the exact proposal is not pinned. The test only requires a non-empty reading that
    // sanitizeReadingInput leaves unchanged.
    const std::string kanji = readingAfterWordChange("東京", "", "");
    EXPECT_FALSE(kanji.empty());
    EXPECT_EQ(kanji, sanitizeReadingInput(kanji));  // only characters a reading may hold
}

// The filter is matched against the word and the reading, with hiragana taken as katakana, so きょう
// finds トウキョウト. The whole filter must match within a single field.
TEST(SheetRulesTest, DictionaryFilter) {
    const DictionaryEntry e{"ID", "トウキョウト", "東京都"};
    struct Case {
        const char* filter;
        bool shown;
    };
    const Case cases[] = {
        {"", true},       {"東京", true},
        {"キョウ", true}, {"きょう", true},  // hiragana
        {"大阪", false},  {"オオサカ", false},
        {"東京x", false}, {"都きょう", false},  // kanji plus kana: no part of it may be dropped
    };
    for (const auto& c : cases) EXPECT_EQ(dictionaryEntryShown(e, c.filter), c.shown) << c.filter;
}

// A known name is quoted in 「」, and without one the title falls back to a generic question. The
// profile message is empty when there is no name.
TEST(SheetRulesTest, DeleteTexts) {
    EXPECT_EQ(dictionaryDeleteTitle(std::string("東京")), "「東京」を削除しますか？");
    EXPECT_EQ(dictionaryDeleteTitle(std::nullopt), "削除しますか？");
    EXPECT_EQ(profileDeleteMessage(std::string("佐藤")), "「佐藤」を削除してよろしいですか？");
    EXPECT_EQ(profileDeleteMessage(std::nullopt), "");
}

// The section appears from two names on. The stepper's maximum is the name count minus one, never
// below 1, so 0 or 1 names still give a range of 1 to 1.
TEST(SheetRulesTest, MergeStepperRange) {
    struct Case {
        size_t names;
        bool shown;
        int max;
    };
    const Case cases[] = {{0, false, 1}, {1, false, 1}, {2, true, 1}, {3, true, 2}, {7, true, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(showMergeSection(c.names), c.shown) << c.names;
        const IntRange r = mergeTargetRange(c.names);
        EXPECT_EQ(r.min, 1) << c.names;
        EXPECT_EQ(r.max, c.max) << c.names;
    }
}

// Confidence of 0.85 and above is green, 0.65 up to just under 0.85 is orange, and anything lower
// is red. The text is rounded on its own, so 0.849 reads 85% yet stays orange. Values below zero
// are not clamped.
TEST(SheetRulesTest, ConfidenceBadge) {
    struct Case {
        float value;
        BadgeTier tier;
        const char* text;
    };
    const Case cases[] = {
        {1.0f, BadgeTier::green, "100%"},  {0.87f, BadgeTier::green, "87%"},
        {0.85f, BadgeTier::green, "85%"},  {0.849f, BadgeTier::orange, "85%"},
        {0.65f, BadgeTier::orange, "65%"}, {0.6499f, BadgeTier::red, "65%"},
        {0.0f, BadgeTier::red, "0%"},      {-0.2f, BadgeTier::red, "-20%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(confidenceBadgeTier(c.value), c.tier) << c.value;
        EXPECT_EQ(confidenceBadgeText(c.value), c.text) << c.value;
    }
}

// The S2 cluster is named 佐藤 and holds 話者2 and 話者3, while S1 holds only 話者1. The idMapping lists
// only 話者3 as merged away.
SpeakerMergeResult preview() {
    SpeakerMergeResult m;
    m.clusters["S2"] = {"S2", "佐藤", {"話者2", "話者3"}, 0.9f, {}};
    m.clusters["S1"] = {"S1", "話者1", {"話者1"}, 0.7f, {}};
    m.idMapping["話者3"] = "S2";
    return m;
}

// Clusters are listed by representative name, so 佐藤 comes before 話者1 even though the S1 key sorts
// first. mergedIntoName follows idMapping to a representative, and clusterNamed searches
// representatives only, so the member 話者2 finds no cluster.
TEST(SheetRulesTest, PreviewListingAndMembers) {
    const auto m = preview();
    const auto order = clustersInListOrder(m);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->representativeName, "佐藤");  // by name, not by id
    EXPECT_EQ(order[1]->representativeName, "話者1");
    EXPECT_EQ(clusterMembersLine(*order[0]), "話者2, 話者3");
    EXPECT_EQ(clusterMembersLine(*order[1]), "");
    EXPECT_EQ(mergedIntoName(m, "話者3"), std::optional<std::string>("佐藤"));
    EXPECT_EQ(mergedIntoName(m, "話者1"), std::nullopt);
    ASSERT_NE(clusterNamed(m, "話者1"), nullptr);
    EXPECT_EQ(clusterNamed(m, "話者2"), nullptr);
}

// A name found in idMapping is refused when the flag is false and allowed when it is true. Names
// not merged away, and any name when there is no preview, are allowed.
TEST(SheetRulesTest, MergedAwayNamesCanOnlyBeUnchecked) {
    const std::optional<SpeakerMergeResult> m = preview();
    EXPECT_FALSE(speakerCheckAllowed(m, "話者3", false));
    EXPECT_TRUE(speakerCheckAllowed(m, "話者3", true));
    EXPECT_TRUE(speakerCheckAllowed(m, "話者1", false));
    EXPECT_TRUE(speakerCheckAllowed(std::nullopt, "話者3", false));
}

// The user's edit 話者1→田中 survives the merge, and each representative is added mapped to itself, as
// 佐藤→佐藤. nameFieldText falls back to the raw name only when no edit exists.
TEST(SheetRulesTest, ConfirmedMergeKeepsEditsAndAddsRepresentatives) {
    const auto edits = nameEditsAfterMerge({{"話者1", "田中"}}, preview());
    const std::map<std::string, std::string> want{{"話者1", "田中"}, {"佐藤", "佐藤"}};
    EXPECT_EQ(edits, want);
    EXPECT_EQ(nameFieldText(edits, "話者1"), "田中");
    EXPECT_EQ(nameFieldText(edits, "話者9"), "話者9");
    EXPECT_EQ(nameFieldText({{"話者9", ""}}, "話者9"), "");  // an emptied field stays empty
}

}  // namespace
}  // namespace vorenta
