/*
 * Exercises the JSON-backed profile store and the registration functions built on it. Each test's
 * Sandbox points XDG_DATA_HOME at a temporary folder, so the store's default file lives there. The
 * store tests cover where the file lives, exact round trips, keeping unreadable files aside before
 * a save, reading the well-formed entries of a damaged file and reporting the rest through
 * loadProblem(), and file modes. The registration tests cover registerSpeaker's
 * create/match/rename outcomes, concurrent writers, planSpeakerRegistration's grouping and outlier
 * rule, rename/delete against a changed file, the profile limit and applyNameEdits.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "Sandbox.h"
#include "model/SpeakerMatching.h"
#include "platform/Uuid.h"
#include "speakers/JSONSpeakerStore.h"
#include "speakers/SpeakerRegistration.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Each row gets a fresh UUID as its id, and confidence keeps its default.
SpeakerSegment row(const std::string& id, const std::string& name, Embedding e) {
    SpeakerSegment s;
    s.id = makeUuid();
    s.speakerID = id;
    s.speakerDisplayName = name;
    s.embedding = std::move(e);
    return s;
}

std::vector<fs::path> keptAside(const fs::path& file) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            out.push_back(e.path());
    return out;
}

// The default file is data()/vorenta/person.json under the sandbox's XDG data folder.
TEST(JSONSpeakerStoreTest, LivesInTheDataFolderAndRoundTrips) {
    test::Sandbox box;
    JSONSpeakerStore store;
    EXPECT_EQ(store.fileURL(), box.data() / "vorenta" / "person.json");
    EXPECT_TRUE(store.loadProfiles().empty());  // no file yet
    // A name with quotes and a space, plus a tiny 1e-7 value, must come back equal. An empty
    // embedding is written as [].
    const std::vector<SpeakerProfile> profiles = {
        {makeUuid(), "山田 \"課長\"", {0.1f, -0.25f, 1e-7f}}, {makeUuid(), "Alice", {}}};
    ASSERT_TRUE(store.save(profiles));
    EXPECT_EQ(store.loadProfiles(), profiles);
    // Any JSON reader sees an array of objects with the three keys.
    const auto j = nlohmann::json::parse(test::readText(store.fileURL()));
    ASSERT_TRUE(j.is_array());
    EXPECT_EQ(j[0]["displayName"], "山田 \"課長\"");
    EXPECT_EQ(j[1]["embedding"], nlohmann::json::array());
}

// Three kinds of damage: truncated JSON, an object instead of an array, and a numeric id. Each
// loads as empty, and the next save keeps the old bytes aside in exactly one file.
TEST(JSONSpeakerStoreTest, AnUnreadableFileIsKeptAsideBeforeASaveReplacesIt) {
    test::Sandbox box;
    JSONSpeakerStore store;
    const std::string cases[] = {"[{\"id\": \"x\", \"displayName\": ", "{\"id\": \"x\"}",
                                 "[{\"id\": 1, \"displayName\": \"a\", \"embedding\": []}]"};
    for (const auto& damaged : cases) {
        // Clearing earlier copies keeps the count of kept-aside files at one per case.
        for (const auto& p : keptAside(store.fileURL())) fs::remove(p);
        test::writeText(store.fileURL(), damaged);
        EXPECT_TRUE(store.loadProfiles().empty()) << damaged;
        ASSERT_TRUE(store.save({{"id", "新しい", {1.0f}}})) << damaged;
        const auto aside = keptAside(store.fileURL());
        ASSERT_EQ(aside.size(), 1u) << damaged;
        EXPECT_EQ(test::readText(aside[0]), damaged);
        EXPECT_EQ(store.loadProfiles().size(), 1u);
    }
}

// A NaN value or a name that is not UTF-8 makes save return false and leaves the file's bytes
// untouched.
TEST(JSONSpeakerStoreTest, ValuesJSONCannotHoldLeaveTheFileAsItWas) {
    test::Sandbox box;
    JSONSpeakerStore store;
    ASSERT_TRUE(store.save({{"a", "A", {1.0f}}}));
    const std::string before = test::readText(store.fileURL());
    EXPECT_FALSE(store.save({{"a", "A", {std::nanf("")}}}));
    EXPECT_FALSE(store.save({{"a", "\xff\xfe", {1.0f}}}));
    EXPECT_EQ(test::readText(store.fileURL()), before);
}

// Bad entries are dropped one by one. The message names the first dropped entry by its 1-based
// position and counts the others ("ほか3件" after the first of four). [1e6, -1e6] is accepted while
// -1000001 is not. 1e400 cannot be parsed at all, and a top-level object is not a list, so those
// two cases read nothing.
TEST(JSONSpeakerStoreTest, ReadsEveryWellFormedEntryAndSaysWhatItLeftOut) {
    struct Case {
        const char* contents;
        std::vector<std::string> ids;  // the entries read
        const char* problem;           // in loadProblem(); empty: the file read cleanly
    };
    const Case cases[] = {
        {R"([{"id":"A","displayName":"a","embedding":[0.5]}])", {"A"}, ""},
        {R"([{"id":"A","displayName":"a","embedding":[1e300]},
             {"id":"B","displayName":"b","embedding":[-0.25]}])",
         {"B"},
         "一部を読めません: PATH（1件目: 声の特徴（embedding）にありえない大きさの値があります）"},
        {R"([{"id":"A","displayName":"a","embedding":[1e6, -1e6]},
             {"id":"B","displayName":"b","embedding":[-1000001]}])",
         {"A"},
         "2件目: 声の特徴（embedding）にありえない大きさの値"},
        {R"([{"id":"A","displayName":"a","embedding":[1,"x"]},
             {"id":"B","displayName":"b","embedding":[]}])",
         {"B"},
         "1件目: 声の特徴（embedding）に数値でない値があります"},
        {R"([{"id":"","displayName":"a","embedding":[]}, 3, {"displayName":"c","embedding":[]},
             {"id":"D","displayName":"d","embedding":{}}, {"id":"E","displayName":"e","embedding":[]}])",
         {"E"},
         "1件目: id がないか文字列ではありません。ほか3件"},
        {R"({"id":"A","displayName":"a","embedding":[]})",
         {},
         "登録話者ファイルを読めません: PATH（登録話者の一覧（配列）ではありません）"},
        {R"([{"id":"A","displayName":"a","embedding":[1e400]}])", {}, "JSON として読めません"},
    };
    for (const Case& c : cases) {
        test::Sandbox box;
        JSONSpeakerStore store;
        test::writeText(store.fileURL(), c.contents);
        std::vector<std::string> ids;
        for (const auto& p : store.loadProfiles()) ids.push_back(p.id);
        EXPECT_EQ(ids, c.ids) << c.contents;
        std::string problem = c.problem;
        // The expected text uses PATH as a placeholder for the store's actual file path.
        if (auto at = problem.find("PATH"); at != std::string::npos)
            problem.replace(at, 4, store.fileURL().string());
        if (problem.empty())
            EXPECT_EQ(store.loadProblem(), "") << c.contents;
        else
            EXPECT_NE(store.loadProblem().find(problem), std::string::npos) << c.contents << "\n"
                                                                            << store.loadProblem();

        // The next save keeps the damaged file aside, keeps the readable entries and succeeds
        // (a value like 1e300 once made every later save fail).
        const auto stored = store.updateProfiles([](std::vector<SpeakerProfile>& p) {
            p.push_back({"NEW", "新", {1.0f}});
            return true;
        });
        // updateProfiles returns the stored list: the readable entries plus "NEW". The reload must
        // equal it, and loadProblem() is cleared.
        ASSERT_TRUE(stored) << c.contents;
        EXPECT_EQ(stored->size(), c.ids.size() + 1);
        EXPECT_EQ(store.loadProfiles(), *stored);
        EXPECT_EQ(store.loadProblem(), "");
        const auto aside = keptAside(store.fileURL());
        // A file that read cleanly is never copied aside, and keptAsidePath() stays empty.
        if (problem.empty()) {
            EXPECT_TRUE(aside.empty());
            EXPECT_TRUE(store.keptAsidePath().empty());
        } else {
            ASSERT_EQ(aside.size(), 1u) << c.contents;
            EXPECT_EQ(store.keptAsidePath(), aside[0]);
            EXPECT_EQ(test::readText(aside[0]), c.contents);
        }
    }
}

// A newly created file gets mode 0600. After chmod to 0640, a rewrite through updateProfiles keeps
// 0640 rather than resetting it.
TEST(JSONSpeakerStoreTest, VoicePrintsArePrivateWhenCreatedAndKeepTheirModeAfterwards) {
    test::Sandbox box;
    JSONSpeakerStore store;
    ASSERT_TRUE(store.save({{"a", "A", {1.0f}}}));
    struct stat st {};
    ASSERT_EQ(::stat(store.fileURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::chmod(store.fileURL().c_str(), 0640);
    ASSERT_TRUE(store.updateProfiles([](std::vector<SpeakerProfile>& p) {
        p[0].displayName = "B";
        return true;
    }));
    ASSERT_EQ(::stat(store.fileURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Voices as unit-ish vectors: `a` and `b` are far apart (cosine 0).
const Embedding kVoiceA = {1, 0, 0, 0};
const Embedding kVoiceB = {0, 1, 0, 0};

TEST(SpeakerRegistrationTest, CreatesMatchesAndRenames) {
    test::Sandbox box;
    JSONSpeakerStore store;
    std::vector<SpeakerProfile> known;
    const std::vector<SpeakerSegment> rows = {
        row("s1", "話者1", kVoiceA), row("s2", "話者2", kVoiceB), row("s1", "話者1", kVoiceA)};
    // Only "話者1" is selected and it is renamed to "山田". Its two kVoiceA rows average to kVoiceA,
    // and "話者2" is not stored.
    auto r = registerSpeaker(store, known, rows, {"話者1"}, {{"話者1", "山田"}});
    ASSERT_TRUE(r.saved);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_TRUE(isUuid(known[0].id));
    EXPECT_EQ(known[0].displayName, "山田");
    EXPECT_EQ(known[0].embedding, kVoiceA);
    EXPECT_EQ(store.loadProfiles(), known);

    // Same voice (cosine 0.8: at least 0.68, below 0.99) and the same name: nothing new.
    const Embedding close = {0.8f, 0.6f, 0, 0};
    // close has cosine 0.8 to kVoiceA.
    r = registerSpeaker(store, known, {row("x", "山田", close)}, {"山田"}, {});
    ASSERT_EQ(r.plan.outcomes.size(), 1u);
    EXPECT_EQ(r.plan.outcomes[0].kind, RegistrationOutcome::Kind::unchanged);
    EXPECT_EQ(known.size(), 1u);
    // The same cosine under another name is another person.
    r = registerSpeaker(store, known, {row("x", "佐藤", close)}, {"佐藤"}, {});
    EXPECT_EQ(r.plan.outcomes[0].kind, RegistrationOutcome::Kind::added);
    EXPECT_EQ(known.size(), 2u);

    // Above 0.99: the stored profile takes the new name and keeps its id and embedding.
    const Embedding nearlyA = {1, 0.01f, 0, 0};
    ASSERT_GE(cosineSimilarity(nearlyA, kVoiceA), 0.99f);
    r = registerSpeaker(store, known, {row("y", "話者9", nearlyA)}, {"話者9"},
                        {{"話者9", "山田 太郎"}});
    EXPECT_EQ(r.plan.outcomes[0].kind, RegistrationOutcome::Kind::renamed);
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].displayName, "山田 太郎");
    EXPECT_EQ(known[0].embedding, kVoiceA);
    // The outcome reports the id of the profile it renamed, which is the first one.
    EXPECT_EQ(known[0].id, r.plan.outcomes[0].profileID);
}

// Three forked processes each load the list once and then register 8 voices, so every child's
// in-memory list soon misses the others' additions. All 24 names must still be in the file, so
// each save must combine with what is already on disk instead of overwriting it.
TEST(SpeakerRegistrationTest, ProcessesRegisteringAtOnceLoseNoSpeaker) {
    test::Sandbox box;
    constexpr int kProcesses = 3, kEach = 8, kDims = kProcesses * kEach;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            JSONSpeakerStore store;
            std::vector<SpeakerProfile> known = store.loadProfiles();
            bool ok = true;
            for (int n = 0; n < kEach; ++n) {
                // Orthogonal voices: each one is a new person for every other process too.
                Embedding voice(kDims, 0.0f);
                voice[p * kEach + n] = 1.0f;
                const std::string name = "話者" + std::to_string(p * kEach + n);
                ok = registerSpeaker(store, known, {row("s", name, voice)}, {name}, {}).saved && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> names;
    for (const auto& p : JSONSpeakerStore().loadProfiles()) names.insert(p.displayName);
    EXPECT_EQ(names.size(), std::size_t(kDims));
}

TEST(SpeakerRegistrationTest, GroupsByDisplayNameAndSkipsRowsWithoutVoice) {
    const std::vector<SpeakerSegment> rows = {
        row("s1", "田中", {2, 0, 0, 0}), row("s7", "田中", {0, 2, 0, 0}),  // two ids, one name
        row("s2", "無音", {}),           row("s2", "無音", {}),
        row("s3", "未選択", kVoiceB),
    };
    // Rows are grouped by display name, not by speaker id, so both "田中" rows average {2,0,0,0} and
    // {0,2,0,0} to {1,1,0,0}. "無音" has no embedding and is skipped, and "未選択" is not selected, so
    // it gets no plan.
    const auto plan = planSpeakerRegistration(rows, {"田中", "無音"}, {}, 0.68f, 0.99f, {});
    ASSERT_EQ(plan.profiles.size(), 1u);
    EXPECT_EQ(plan.profiles[0].displayName, "田中");
    EXPECT_EQ(plan.profiles[0].embedding, (Embedding{1, 1, 0, 0}));
    EXPECT_EQ(plan.skipped, std::vector<std::string>{"無音"});
}

// With five embeddings, {0,0,0,3} lies far from the four near {1,0,0,0} and is dropped before
// averaging.
TEST(SpeakerRegistrationTest, OutlyingRowsDoNotShapeTheVoice) {
    // Four close embeddings and one from another speaker: the IQR rule drops the stranger.
    const std::vector<Embedding> inliers = {
        {1, 0.1f, 0, 0}, {1, -0.1f, 0, 0}, {1, 0, 0.1f, 0}, {1, 0, -0.1f, 0}};
    std::vector<SpeakerSegment> rows;
    for (const auto& e : inliers) rows.push_back(row("s", "A", e));
    rows.push_back(row("s", "A", {0, 0, 0, 3}));
    auto plan = planSpeakerRegistration(rows, {"A"}, {}, 0.68f, 0.99f, {});
    ASSERT_EQ(plan.profiles.size(), 1u);
    EXPECT_EQ(plan.profiles[0].embedding, meanEmbedding(inliers, 4));

    // Three or fewer embeddings are all kept.
    rows.erase(rows.begin(), rows.begin() + 2);
    plan = planSpeakerRegistration(rows, {"A"}, {}, 0.68f, 0.99f, {});
    EXPECT_EQ(plan.profiles[0].embedding, meanEmbedding({inliers[2], inliers[3], {0, 0, 0, 3}}, 4));
}

TEST(SpeakerRegistrationTest, AFailedSaveLeavesTheListInMemory) {
    test::Sandbox box;
    test::writeText(box.tmp() / "file", "x");
    // The parent "file" is a regular file, so person.json cannot be created under it and the save
    // fails.
    auto store = JSONSpeakerStore::at(box.tmp() / "file" / "person.json");  // cannot be created
    std::vector<SpeakerProfile> known = {{"old", "旧", kVoiceB}};
    const auto r = registerSpeaker(store, known, {row("s", "A", kVoiceA)}, {"A"}, {});
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(known, (std::vector<SpeakerProfile>{{"old", "旧", kVoiceB}}));
}

TEST(SpeakerRegistrationTest, RenameAndDeleteChangeTheStoredListAndKeepOtherWritersChanges) {
    test::Sandbox box;
    JSONSpeakerStore store;
    const std::vector<SpeakerProfile> initial = {
        {"1", "A", kVoiceA}, {"2", "B", kVoiceB}, {"3", "C", {}}, {"2", "B2", {}}};
    ASSERT_TRUE(store.save(initial));
    std::vector<SpeakerProfile> known = initial;
    for (const char* blank : {"", "   ", "\u3000\t\n"}) {
        // Blank names include an ideographic space, a tab and a newline. renameProfile returns
        // false for each and the file is not rewritten.
        EXPECT_FALSE(renameProfile(store, known, "1", blank));
        EXPECT_EQ(store.loadProfiles(), initial);  // a blank name saves nothing
    }
    // Another writer registers someone after this list was read: the rename keeps that profile.
    auto other = JSONSpeakerStore::at(store.fileURL());
    ASSERT_TRUE(other.updateProfiles([](std::vector<SpeakerProfile>& p) {
        p.push_back({"4", "D", {}});
        return true;
    }));
    // The name is trimmed to "ビー". The entry added by the other writer is kept, which brings the
    // list to five, and only the first entry with id "2" is renamed.
    EXPECT_TRUE(renameProfile(store, known, "2", " ビー\n"));
    ASSERT_EQ(known.size(), 5u);
    EXPECT_EQ(known[1].displayName, "ビー");
    EXPECT_EQ(known[3].displayName, "B2");  // only the first with that id
    EXPECT_EQ(known[4].id, "4");
    EXPECT_EQ(store.loadProfiles(), known);
    EXPECT_FALSE(renameProfile(store, known, "nobody", "X"));
    EXPECT_EQ(store.loadProfiles(), known);

    // deleteProfile removes every entry with id "2" (two here) and returns how many it removed.
    EXPECT_EQ(deleteProfile(store, known, {"2"}), 2u);
    EXPECT_EQ(known,
              (std::vector<SpeakerProfile>{{"1", "A", kVoiceA}, {"3", "C", {}}, {"4", "D", {}}}));
    EXPECT_EQ(store.loadProfiles(), known);

    // A save that fails (a name that is not UTF-8 cannot be stored): the list in memory still
    // changes, the file does not.
    const auto stored = store.loadProfiles();
    // renameProfile returns true even though the save fails: the list in memory keeps the new name
    // while the file keeps the previous contents.
    EXPECT_TRUE(renameProfile(store, known, "1", "\xff\xfe"));
    EXPECT_EQ(known[0].displayName, "\xff\xfe");
    EXPECT_EQ(store.loadProfiles(), stored);
}

// 999 profiles are under the limit and 1000 reach it, with duplicate entries counted too.
TEST(SpeakerRegistrationTest, LimitAndNameEdits) {
    std::vector<SpeakerProfile> many(999, SpeakerProfile{"id", "n", {}});
    EXPECT_FALSE(speakerProfileLimitReached(many));
    many.push_back(many.back());
    EXPECT_TRUE(speakerProfileLimitReached(many));

    std::vector<SpeakerSegment> rows = {row("1", "話者1", {}), row("2", "話者1", {}),
                                        row("3", "話者2", {}), row("4", "話者3", {})};
    rows[0].confidence = 0.5f;
    // Edits match rows by display name. An empty replacement leaves the name as it was, and
    // speakerID and confidence are untouched.
    applyNameEdits(rows, {{"話者1", "山田"}, {"話者2", ""}});
    EXPECT_EQ(rows[0].speakerDisplayName, "山田");
    EXPECT_EQ(rows[1].speakerDisplayName, "山田");
    EXPECT_EQ(rows[1].speakerID, "2");
    EXPECT_EQ(rows[2].speakerDisplayName, "話者2");
    EXPECT_EQ(rows[3].speakerDisplayName, "話者3");
    EXPECT_EQ(rows[0].confidence, 0.5f);
}

}  // namespace
}  // namespace vorenta
