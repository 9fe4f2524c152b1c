/*
 * Tests for CustomDictionaryStore, each run inside a test::Sandbox so the documents folder is
 * private to the test. The tests use only the store's public calls: load reads the JSON file into
 * entries and an index, upsert, deleteEntry and removeEntries change the entries and save them,
 * and validateEntry checks form input without saving. Several tests put two store objects on one
 * file to show that each change starts from what the file holds at that moment, and one forks
 * processes to show that adds made at the same time are not lost. The kept-aside checks find the
 * set-aside file by the ".unreadable-" marker in its name.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sandbox.h"
#include "dictionary/CustomDictionaryStore.h"
#include "platform/Graphemes.h"
#include "platform/Uuid.h"

namespace vorenta {
namespace {

// Gives each entry a fresh id from makeUuid, so two calls with the same reading still differ by
// id.
DictionaryEntry entry(const std::string& reading, const std::string& word) {
    return {makeUuid(), reading, word};
}

// Collects files whose name contains ".unreadable-", the marker on a file the store moved aside.
// Directory order is unspecified, so callers only count the result or read it when it holds one
// file.
std::vector<std::filesystem::path> keptAsideFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.path().filename().string().find(".unreadable-") != std::string::npos)
            out.push_back(f.path());
    return out;
}

// defaultFile resolves under the sandbox documents folder. The saved JSON must be a single line,
// each item must have exactly three keys and an upper-case id, and a second store must read back
// equal entries.
TEST(CustomDictionaryStoreTest, SavesCompactUpperCaseJsonAndLoadsItBack) {
    test::Sandbox box;
    CustomDictionaryStore store(CustomDictionaryStore::defaultFile());
    EXPECT_EQ(store.file(), box.documents() / "custom_dictionary.json");
    store.load();  // no file yet: empty, nothing created
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(store.file()));

    store.upsert(entry("キカイガクシュウ", "機械学習"));
    store.upsert(entry("ABCD", "エービーシーディー"));
    const std::string written = test::readText(store.file());
    // Compact output: no newline anywhere in the written text.
    EXPECT_EQ(written.find('\n'), std::string::npos);
    const auto doc = nlohmann::json::parse(written);
    ASSERT_EQ(doc.size(), 2u);
    for (const auto& item : doc) {
        EXPECT_EQ(item.size(), 3u);
        const std::string id = item["id"];
        EXPECT_TRUE(isUuid(id));
        // Each character of the id is checked for a lower-case hex letter, so one lower-case digit
        // fails the test.
        for (char c : id) EXPECT_FALSE(c >= 'a' && c <= 'f') << id;
    }
    // A separate store on the same path shows that the data comes back from disk and not from
    // memory the two stores share.
    CustomDictionaryStore again(store.file());
    again.load();
    EXPECT_EQ(again.entries(), store.entries());
    EXPECT_EQ(again.index()->exactMap.at("ABCD"), "エービーシーディー");
}

// The index must keep every entry in keyLenMap but let the later entry win in exactMap. Key
// lengths are counted in characters, so a base letter with a combining mark counts as one.
TEST(CustomDictionaryStoreTest, IndexesKeepDuplicatesAndCountCharacters) {
    test::Sandbox box;
    const auto file = box.documents() / "custom_dictionary.json";
    // Two entries with one reading, as a file written elsewhere can hold; lower-case ids too.
    test::writeText(
        file,
        R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","readingKatakana":"トウキョウ","replacement":"東京"},
        {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E60","readingKatakana":"トウキョウ","replacement":"東亰"},
        {"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E61","readingKatakana":"カ\u3099クシュウ","replacement":"学習"}])");
    CustomDictionaryStore store(file);
    store.load();
    ASSERT_EQ(store.entries().size(), 3u);
    // The lower-case id from the file is upper-cased on load.
    EXPECT_EQ(store.entries()[0].id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const auto index = store.index();
    EXPECT_EQ(index->exactMap.at("トウキョウ"), "東亰");  // the later one wins
    // Both share one bucket; カ + combining voiced mark is one character, so 学習's reading has
    // five characters (six scalars).
    EXPECT_EQ(index->keyLenMap.at(5).size(), 3u);
    EXPECT_EQ(index->keyLenMap.count(6), 0u);
    EXPECT_EQ(store.maxKeyLen(), 5u);
    // Deleting the first 東京 entry leaves the other entry with the same reading in the index.
    store.deleteEntry(store.entries()[0].id);
    EXPECT_EQ(store.index()->exactMap.at("トウキョウ"), "東亰");
    // Positions refer to [東亰, 学習]. Position 7 is past the end and is ignored, so only 東亰 is
    // removed.
    store.removeEntries({0, 7});
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(store.entries()[0].replacement, "学習");
    // An unknown id leaves the entries as they are.
    store.deleteEntry("no-such-id");
    EXPECT_EQ(store.entries().size(), 1u);
}

// A dictionary at kDictionaryCapacity silently refuses a new entry: the count stays the same and
// the reading is not indexed. An upsert with an existing id still replaces that entry in place and
// is saved.
TEST(CustomDictionaryStoreTest, ThousandEntriesAtMostButEditingStillWorks) {
    test::Sandbox box;
    nlohmann::json full = nlohmann::json::array();
    // Readings ヨミ0, ヨミ1, … are all distinct, so no entry collapses onto another.
    for (std::size_t i = 0; i < kDictionaryCapacity; ++i)
        full.push_back({{"id", makeUuid()},
                        {"readingKatakana", "ヨミ" + std::to_string(i)},
                        {"replacement", "語" + std::to_string(i)}});
    test::writeText(box.documents() / "custom_dictionary.json", full.dump());
    CustomDictionaryStore store(box.documents() / "custom_dictionary.json");
    store.load();
    ASSERT_EQ(store.entries().size(), kDictionaryCapacity);
    store.upsert(entry("アフレル", "溢れる"));
    EXPECT_EQ(store.entries().size(), kDictionaryCapacity);
    EXPECT_EQ(store.index()->exactMap.count("アフレル"), 0u);
    // The copy keeps its id, so the upsert below replaces position 10 instead of adding an entry.
    DictionaryEntry edited = store.entries()[10];
    edited.replacement = "直した";
    store.upsert(edited);
    EXPECT_EQ(store.entries()[10], edited);
    CustomDictionaryStore reread(store.file());
    reread.load();
    EXPECT_EQ(reread.entries().size(), kDictionaryCapacity);
    EXPECT_EQ(reread.entries()[10].replacement, "直した");
}

// Covers five malformed files: cut-off JSON, a missing key, an object instead of an array, an id
// that is not a UUID, and a reading of the wrong type. Each one loads as empty. The first save
// moves the original aside unchanged, and keptAsidePath reports where it went.
TEST(CustomDictionaryStoreTest, UnreadableFileLoadsEmptyAndIsKeptAsideBeforeASave) {
    const char* contents[] = {
        "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"readingKatakana\":"
        "\"アイウエ\"",  // cut off
        "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"readingKatakana\":"
        "\"アイウエ\"}]",  // key missing
        "{\"entries\":[]}",
        "[{\"id\":\"not-a-uuid\",\"readingKatakana\":\"アイウエ\",\"replacement\":\"藍\"}]",
        "[{\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\"readingKatakana\":5,"
        "\"replacement\":\"藍\"}]",
    };
    // A fresh sandbox for each case keeps keptAsideFiles from counting files left by earlier
    // cases.
    for (const char* bad : contents) {
        test::Sandbox box;
        const auto file = box.documents() / "custom_dictionary.json";
        test::writeText(file, bad);
        CustomDictionaryStore store(file);
        store.load();
        EXPECT_TRUE(store.entries().empty()) << bad;
        EXPECT_EQ(test::readText(file), bad);  // loading leaves the file alone
        store.upsert(entry("アタラシイ", "新しい"));
        const auto kept = keptAsideFiles(box.documents());
        ASSERT_EQ(kept.size(), 1u) << bad;
        // The set-aside copy holds the bad text exactly as it was written.
        EXPECT_EQ(test::readText(kept[0]), bad);
        EXPECT_EQ(store.keptAsidePath(), kept[0]);
        CustomDictionaryStore reread(file);
        reread.load();
        // The new file holds only what was saved after the failed load.
        EXPECT_EQ(reread.entries(), store.entries());
        // Later saves replace the good file in place; nothing more is moved aside.
        store.upsert(entry("モウヒトツ", "もう一つ"));
        EXPECT_EQ(keptAsideFiles(box.documents()).size(), 1u);
    }
}

// Because "blocked" is a regular file, the save cannot create the JSON under it. The entry still
// stays in memory, and the failure shows up only as a non-empty lastSaveError.
TEST(CustomDictionaryStoreTest, FailedSaveKeepsTheChangeInMemory) {
    test::Sandbox box;
    // The folder of the file is a regular file: nothing can be written there.
    test::writeText(box.root() / "blocked", "x");
    CustomDictionaryStore store(box.root() / "blocked" / "custom_dictionary.json");
    store.upsert(entry("アイウエ", "藍植え"));
    EXPECT_EQ(store.entries().size(), 1u);
    EXPECT_FALSE(store.lastSaveError().empty());
}

// validateEntry returns either a DictionaryEntry or a message string. It trims both fields,
// proposes a reading from the word when the reading is empty, and refuses a reading or word that
// is too short. A duplicate reading is refused unless the entry being edited has that same id.
TEST(CustomDictionaryStoreTest, ValidationMessagesAndProposedReadings) {
    test::Sandbox box;
    CustomDictionaryStore store(box.documents() / "custom_dictionary.json");
    const DictionaryEntry existing = entry("キカイガクシュウ", "機械学習");
    store.upsert(existing);
    // savedReading is the reading the returned entry must carry after trimming or proposing. The
    // "ABC" row shows that a proposed reading faces the same length rule as a typed one.
    struct Case {
        std::string word, reading, editedId;
        std::string message;  // empty: accepted
        std::string savedReading;
    } cases[] = {
        {"エービーシー", "ABCD", "", "", "ABCD"},
        {" 深層学習\n", "\tシンソウガクシュウ ", "", "", "シンソウガクシュウ"},
        {"深層学習", "", "", "", "シンソウガクシュウ"},  // proposed from the word
        {"深層学習", "シンソ", "", kReadingTooShortMessage, ""},
        {"学習", "ガクシュウ", "", kWordTooShortMessage, ""},
        {"ABC", "", "", kReadingTooShortMessage, ""},  // proposed reading "ABC" is too short
        {"機械学習", "キカイガクシュウ", "", kDuplicateReadingMessage, ""},
        {"機械学習", "キカイガクシュウ", existing.id, "", "キカイガクシュウ"},  // saved unchanged
    };
    // Refusals must equal the exact message constant. Acceptances must return an entry whose
    // replacement is the trimmed word.
    for (const auto& c : cases) {
        const auto result = store.validateEntry(c.word, c.reading, c.editedId);
        if (!c.message.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.word;
            EXPECT_EQ(std::get<std::string>(result), c.message) << c.word;
            continue;
        }
        // gtest evaluates the streamed text only when the assertion fails, so
        // std::get<std::string> runs only when the result holds a message.
        ASSERT_TRUE(std::holds_alternative<DictionaryEntry>(result))
            << c.word << ": " << std::get<std::string>(result);
        const auto& e = std::get<DictionaryEntry>(result);
        EXPECT_EQ(e.readingKatakana, c.savedReading);
        EXPECT_EQ(e.replacement, graphemes::trimWhitespace(c.word));
        // A new entry gets a fresh UUID different from the existing one. An edit keeps the id it
        // was given.
        if (c.editedId.empty())
            EXPECT_TRUE(isUuid(e.id) && e.id != existing.id);
        else
            EXPECT_EQ(e.id, c.editedId);
    }
}

// Kanji and hiragana turn into katakana, while ASCII runs and the spaces between them stay as
// written. Empty text gives an empty reading.
TEST(CustomDictionaryStoreTest, KatakanaReadingKeepsAsciiWordsAndTheTextBetween) {
    struct Case {
        const char* text;
        const char* reading;
    } cases[] = {
        {"", ""},
        {"機械学習", "キカイガクシュウ"},
        {"Vorentaアプリ", "Vorentaアプリ"},
        {"東京 Tower", "トウキョウ Tower"},
        {"ぴえん", "ピエン"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomDictionaryStore::katakanaReading(c.text), c.reading) << c.text;
}

// shared() returns the same object both times, and load resolves the file again. After the first
// sandbox ends, the second sandbox therefore sees an empty dictionary at its own path.
TEST(CustomDictionaryStoreTest, SharedStoreFollowsTheDocumentsFolder) {
    CustomDictionaryStore& shared = CustomDictionaryStore::shared();
    {
        test::Sandbox first;
        shared.load();
        shared.upsert(entry("イチバンメ", "一番目"));
        EXPECT_TRUE(std::filesystem::exists(first.documents() / "custom_dictionary.json"));
    }
    test::Sandbox second;
    shared.load();
    EXPECT_TRUE(shared.entries().empty());
    EXPECT_EQ(shared.file(), second.documents() / "custom_dictionary.json");
}

TEST(CustomDictionaryStoreTest, ChangesApplyToWhatTheFileHoldsNow) {
    test::Sandbox box;
    const auto file = box.documents() / "custom_dictionary.json";
    CustomDictionaryStore earlier(file);
    earlier.upsert(entry("キカイガクシュウ", "機械学習"));
    // A store that was never loaded: its first change starts from the file, not from nothing.
    CustomDictionaryStore fresh(file);
    fresh.upsert(entry("シンソウガクシュウ", "深層学習"));
    EXPECT_EQ(fresh.entries().size(), 2u);
    // `earlier` still holds one entry in memory; its next change keeps the other writer's.
    earlier.upsert(entry("キョウシアリ", "教師あり"));
    EXPECT_EQ(earlier.entries().size(), 3u);
    // The stale store picked up the other writer's entry when it made its own change.
    EXPECT_EQ(earlier.index()->exactMap.count("シンソウガクシュウ"), 1u);
    // Positions name the entries the caller saw (fresh: 機械学習, 深層学習), wherever the file
    // holds them now.
    earlier.deleteEntry(earlier.entries()[1].id);  // 深層学習
    fresh.removeEntries({0});                      // 機械学習
    // Both removals take effect: only 教師あり, added last by earlier, remains on disk.
    CustomDictionaryStore reread(file);
    reread.load();
    ASSERT_EQ(reread.entries().size(), 1u);
    EXPECT_EQ(reread.entries()[0].replacement, "教師あり");
}

// Four forked processes each add 15 entries to one file at the same time. The final file must hold
// all 60 entries.
TEST(CustomDictionaryStoreTest, ProcessesAddingAtOnceLoseNoEntry) {
    test::Sandbox box;
    const auto file = box.documents() / "custom_dictionary.json";
    constexpr int kProcesses = 4, kEach = 15;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        // fork returns -1 on failure, so this check fails in the parent.
        ASSERT_GE(pid, 0);
        // The child ends with _exit, which skips gtest teardown and atexit handlers, so only the
        // parent reports results. The exit code tells whether any of the child's saves failed.
        if (pid == 0) {
            // Each process loads once, as a vorenta-cli command does, then adds.
            CustomDictionaryStore store(file);
            store.load();
            for (int n = 0; n < kEach; ++n)
                store.upsert(
                    {makeUuid(), "ヨミ" + std::to_string(p) + "-" + std::to_string(n), "語"});
            ::_exit(store.lastSaveError().empty() ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that crashed or reported a failed save fails the test.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CustomDictionaryStore store(file);
    store.load();
    std::set<std::string> readings;
    for (const auto& e : store.entries()) readings.insert(e.readingKatakana);
    // 4 × 15 = 60 distinct readings and 60 entries mean nothing was lost and nothing was written
    // twice.
    EXPECT_EQ(readings.size(), std::size_t(kProcesses * kEach));
    EXPECT_EQ(store.entries().size(), std::size_t(kProcesses * kEach));
}

// A newly created file gets mode 0600. After the user switches it to 0644, a later save must keep
// 0644.
TEST(CustomDictionaryStoreTest, TheFileIsPrivateWhenCreatedAndKeepsItsModeAfterwards) {
    test::Sandbox box;
    CustomDictionaryStore store(box.documents() / "custom_dictionary.json");
    store.upsert(entry("キカイガクシュウ", "機械学習"));
    struct stat st {};
    ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::chmod(store.file().c_str(), 0644);  // the user chose to share it
    store.upsert(entry("シンソウガクシュウ", "深層学習"));
    ASSERT_EQ(::stat(store.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace vorenta
