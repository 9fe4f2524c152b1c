#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "Sandbox.h"
#include "core/model/SpeakerMatching.h"
#include "platform/Uuid.h"
#include "speakers/JSONSpeakerStore.h"
#include "speakers/SpeakerRegistration.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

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

TEST(JSONSpeakerStoreTest, LivesInTheDataFolderAndRoundTrips) {
    test::Sandbox box;
    JSONSpeakerStore store;
    EXPECT_EQ(store.fileURL(), box.data() / "vorenta" / "person.json");
    EXPECT_TRUE(store.loadProfiles().empty());  // no file yet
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

TEST(JSONSpeakerStoreTest, AnUnreadableFileIsKeptAsideBeforeASaveReplacesIt) {
    test::Sandbox box;
    JSONSpeakerStore store;
    const std::string cases[] = {"[{\"id\": \"x\", \"displayName\": ", "{\"id\": \"x\"}",
                                 "[{\"id\": 1, \"displayName\": \"a\", \"embedding\": []}]"};
    for (const auto& damaged : cases) {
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

TEST(JSONSpeakerStoreTest, ValuesJSONCannotHoldLeaveTheFileAsItWas) {
    test::Sandbox box;
    JSONSpeakerStore store;
    ASSERT_TRUE(store.save({{"a", "A", {1.0f}}}));
    const std::string before = test::readText(store.fileURL());
    EXPECT_FALSE(store.save({{"a", "A", {std::nanf("")}}}));
    EXPECT_FALSE(store.save({{"a", "\xff\xfe", {1.0f}}}));
    EXPECT_EQ(test::readText(store.fileURL()), before);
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
    auto r = registerSpeaker(store, known, rows, {"話者1"}, {{"話者1", "山田"}});
    ASSERT_TRUE(r.saved);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_TRUE(isUuid(known[0].id));
    EXPECT_EQ(known[0].displayName, "山田");
    EXPECT_EQ(known[0].embedding, kVoiceA);
    EXPECT_EQ(store.loadProfiles(), known);

    // Same voice (cosine 0.8: at least 0.68, below 0.99) and the same name: nothing new.
    const Embedding close = {0.8f, 0.6f, 0, 0};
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
    EXPECT_EQ(known[0].id, r.plan.outcomes[0].profileID);
}

TEST(SpeakerRegistrationTest, GroupsByDisplayNameAndSkipsRowsWithoutVoice) {
    const std::vector<SpeakerSegment> rows = {
        row("s1", "田中", {2, 0, 0, 0}), row("s7", "田中", {0, 2, 0, 0}),  // two ids, one name
        row("s2", "無音", {}),           row("s2", "無音", {}),
        row("s3", "未選択", kVoiceB),
    };
    const auto plan = planSpeakerRegistration(rows, {"田中", "無音"}, {}, 0.68f, 0.99f, {});
    ASSERT_EQ(plan.profiles.size(), 1u);
    EXPECT_EQ(plan.profiles[0].displayName, "田中");
    EXPECT_EQ(plan.profiles[0].embedding, (Embedding{1, 1, 0, 0}));
    EXPECT_EQ(plan.skipped, std::vector<std::string>{"無音"});
}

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
    auto store = JSONSpeakerStore::at(box.tmp() / "file" / "person.json");  // cannot be created
    std::vector<SpeakerProfile> known = {{"old", "旧", kVoiceB}};
    const auto r = registerSpeaker(store, known, {row("s", "A", kVoiceA)}, {"A"}, {});
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(known, (std::vector<SpeakerProfile>{{"old", "旧", kVoiceB}}));
}

TEST(SpeakerRegistrationTest, RenameAndDelete) {
    test::Sandbox box;
    JSONSpeakerStore store;
    std::vector<SpeakerProfile> known = {
        {"1", "A", kVoiceA}, {"2", "B", kVoiceB}, {"3", "C", {}}, {"2", "B2", {}}};
    for (const char* blank : {"", "   ", "\u3000\t\n"}) {
        EXPECT_FALSE(renameProfile(store, known, "1", blank));
        EXPECT_FALSE(fs::exists(store.fileURL()));  // a blank name saves nothing
        EXPECT_EQ(known[0].displayName, "A");
    }
    EXPECT_TRUE(renameProfile(store, known, "2", " ビー\n"));
    EXPECT_EQ(known[1].displayName, "ビー");
    EXPECT_EQ(known[3].displayName, "B2");  // only the first with that id
    EXPECT_EQ(store.loadProfiles(), known);
    fs::remove(store.fileURL());
    EXPECT_FALSE(renameProfile(store, known, "nobody", "X"));
    EXPECT_EQ(store.loadProfiles(), known);  // still written

    EXPECT_EQ(deleteProfile(store, known, {"2"}), 2u);
    EXPECT_EQ(known, (std::vector<SpeakerProfile>{{"1", "A", kVoiceA}, {"3", "C", {}}}));
    EXPECT_EQ(store.loadProfiles(), known);
}

TEST(SpeakerRegistrationTest, LimitAndNameEdits) {
    std::vector<SpeakerProfile> many(999, SpeakerProfile{"id", "n", {}});
    EXPECT_FALSE(speakerProfileLimitReached(many));
    many.push_back(many.back());
    EXPECT_TRUE(speakerProfileLimitReached(many));

    std::vector<SpeakerSegment> rows = {row("1", "話者1", {}), row("2", "話者1", {}),
                                        row("3", "話者2", {}), row("4", "話者3", {})};
    rows[0].confidence = 0.5f;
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
