/*
 * Tests applyCustomDictionary against a store filled through upsert, plus reapplyCustomDictionary
 * on segment rows. A word in the text matches when its reading equals a dictionary reading, or
 * when it is close enough. The tolerance grows with reading length: a five-character reading must
 * match exactly, while an eight-character one allows distance 2 but not 3. Lone particles never
 * begin or end a near match, and of two overlapping matches the earlier one wins.
 */
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "dictionary/DictionaryReplacement.h"
#include "platform/Uuid.h"

namespace vorenta {
namespace {

// A store in a private folder holding `entries` (reading, word) in order.
class DictionaryFixture {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // box_ is declared before store_, so it is built first and its documents path is ready when
    // store_'s initializer runs.
    explicit DictionaryFixture(const Entries& entries)
        : store_(box_.documents() / "custom_dictionary.json") {
        for (auto& [reading, word] : entries) store_.upsert({makeUuid(), reading, word});
    }
    // index() is read on every call, so entries added later through store() are used.
    std::string apply(const std::string& text) const {
        return applyCustomDictionary(text, *store_.index());
    }
    CustomDictionaryStore& store() { return store_; }

private:
    test::Sandbox box_;
    CustomDictionaryStore store_;
};

TEST(DictionaryReplacementTest, ExactAndNearReadingsBecomeTheWord) {
    DictionaryFixture d({{"キカイガクシュウ", "機械学習"},
                         {"シナガワク", "品川区"},
                         {"トランスクリプト", "書き起こし"},
                         {"ABCD", "エービーシーディー"}});
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"homophone over two tokens", "機会学習について", "機械学習について"},
        {"reading written in katakana", "キカイガクシュウの本", "機械学習の本"},
        {"spacing and marks outside stay", "今日 は、機会学習 です。", "今日 は、機械学習 です。"},
        {"five-character reading, exact", "シナガワクに住む", "品川区に住む"},
        {"five-character reading, one off", "シナガワコに住む", "シナガワコに住む"},
        {"eight characters, distance 1", "トランスクリブト", "書き起こし"},
        {"eight characters, distance 2", "トランスクルブト", "書き起こし"},
        {"eight characters, distance 3", "トランズクルブト", "トランズクルブト"},
        {"ASCII surface matches itself", "ABCDです", "エービーシーディーです"},
        {"ASCII is not read as katakana", "abcdです", "abcdです"},
        {"empty text", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(d.apply(c.in), c.out) << c.what;
}

TEST(DictionaryReplacementTest, LoneParticlesAndMarksNeverStartOrEndANearMatch) {
    DictionaryFixture d(DictionaryFixture::Entries{{"ハトランスクリプト", "X"}});
    // The particle は begins the closest window, so only the word after it is replaced.
    EXPECT_EQ(d.apply("はトランスクリプド"), "はX");
    // The same sound written as a kanji is part of the word and goes with it.
    EXPECT_EQ(d.apply("派トランスクリプド"), "X");
    // An exact reading still matches across the particle.
    EXPECT_EQ(d.apply("はトランスクリプト"), "X");
}

// Both readings share ガクシュウ. The match that starts earlier in the text is applied, and the later
// one is not applied to what remains.
TEST(DictionaryReplacementTest, TheEarlierOfTwoOverlappingMatchesWins) {
    DictionaryFixture d({{"ガクシュウシエン", "学習支援"}, {"キカイガクシュウ", "機械学習"}});
    EXPECT_EQ(d.apply("機会学習支援"), "機械学習支援");
    EXPECT_EQ(d.apply("学習支援と機会学習"), "学習支援と機械学習");
}

TEST(DictionaryReplacementTest, EmptyDictionaryChangesNothing) {
    DictionaryFixture d(DictionaryFixture::Entries{});
    EXPECT_EQ(d.apply("機会学習について"), "機会学習について");
}

// A store that has not been loaded loads the file itself. Each row's text is rebuilt from rawText,
// and id, rawText and speaker stay as they were.
TEST(DictionaryReplacementTest, ReapplyRecomputesTextFromRawTextAfterLoading) {
    test::Sandbox box;
    const auto file = box.documents() / "custom_dictionary.json";
    CustomDictionaryStore editor(file);
    editor.upsert({makeUuid(), "キカイガクシュウ", "機械学習"});

    SpeakerSegment a = SpeakerSegment::make();
    a.rawText = "機会学習です。";
    a.text = "古い";
    a.speakerID = "S1";
    SpeakerSegment blank = SpeakerSegment::make();
    // This stale text must be replaced by the result computed from the row's rawText, which the
    // test expects to be empty.
    blank.text = "消える";
    std::vector<SpeakerSegment> rows = {a, blank};

    CustomDictionaryStore store(file);  // not loaded yet: reapply loads it
    reapplyCustomDictionary(rows, store);
    EXPECT_EQ(rows[0].text, "機械学習です。");
    EXPECT_EQ(rows[0].rawText, a.rawText);
    EXPECT_EQ(rows[0].speakerID, "S1");
    EXPECT_EQ(rows[0].id, a.id);
    EXPECT_EQ(rows[1].text, "");
}

}  // namespace
}  // namespace vorenta
