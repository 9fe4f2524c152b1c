#include <gtest/gtest.h>

#include <cmath>

#include "Sandbox.h"
#include "core/SpeakerLinking.h"

namespace vorenta {
namespace {

// (1,0,…) against (3,1,1,1,1,1,1,1) is exactly 3/4 in float arithmetic (|b| = 4).
const Embedding kTest = {1, 0, 0, 0, 0, 0, 0, 0};
const Embedding kAtExactly075 = {3, 1, 1, 1, 1, 1, 1, 1};
const Embedding kJustBelow075 = {3, 1, 1, 1, 1, 1, 1, 1.01f};
const Embedding kOrthogonal = {0, 1, 0, 0, 0, 0, 0, 0};

SpeakerSegment rowOf(const std::string& id, const std::string& name, Embedding e) {
    SpeakerSegment r = SpeakerSegment::make();
    r.speakerID = id;
    r.speakerDisplayName = name;
    r.embedding = std::move(e);
    return r;
}

MergedChunk turnOf(const std::string& label, Embedding e) {
    return {label, std::move(e), MediaTimeRange::fromSeconds(0, 1), {}};
}

TEST(SpeakerLinkingTest, FirstChunkWithoutCandidatesKeepsTheEngineLabels) {
    ChunkSpeakerLinker linker({}, {}, {});
    const std::vector<MergedChunk> turns = {
        turnOf("Person 1", kTest), turnOf("Person 2", kOrthogonal), turnOf("Person 1", kTest)};
    linker.linkByLabel(turns);
    for (const auto& t : turns) {
        const auto s = linker.speakerFor(t);
        EXPECT_EQ(s.speakerID, t.speakerID);
        EXPECT_EQ(s.speakerDisplayName, t.speakerID);
    }
    EXPECT_EQ(linker.candidates().size(), 2u);
}

TEST(SpeakerLinkingTest, PlainCosineDecidesWithOneOrTwoCandidates) {
    ASSERT_EQ(cosineSimilarity(kTest, kAtExactly075), 0.75f);
    struct Case {
        std::vector<SpeakerProfile> registered;
        std::vector<SpeakerSegment> earlier;
        std::string expectedID;
        std::string expectedName;
    } cases[] = {
        // An earlier chunk's speaker, one candidate.
        {{}, {rowOf("Person 1", "田中", kAtExactly075)}, "Person 1", "田中"},
        {{}, {rowOf("Person 1", "田中", kJustBelow075)}, "Person 3", "Person 3"},
        // A registered speaker and an earlier one: two candidates.
        {{{"UUID-1", "佐藤", kOrthogonal}},
         {rowOf("Person 1", "田中", kAtExactly075)},
         "Person 1",
         "田中"},
        {{{"UUID-1", "佐藤", kAtExactly075}},
         {rowOf("Person 1", "田中", kOrthogonal)},
         "UUID-1",
         "佐藤"},
        {{{"UUID-1", "佐藤", kJustBelow075}},
         {rowOf("Person 1", "田中", kOrthogonal)},
         "Person 3",
         "Person 3"},
    };
    for (const auto& c : cases) {
        // The voice is compared, not the label: "Person 3" is this chunk's own label.
        ChunkSpeakerLinker linker(c.registered, c.earlier, {});
        const auto s = linker.speakerFor(turnOf("Person 3", kTest));
        EXPECT_EQ(s.speakerID, c.expectedID);
        EXPECT_EQ(s.speakerDisplayName, c.expectedName);
    }
}

// The engine numbers its labels afresh per chunk: a new voice of a later chunk labelled like an
// earlier speaker (or a registered id) must not become that speaker.
TEST(SpeakerLinkingTest, NewVoiceOfALaterChunkNeverTakesAnEarlierSpeakersLabel) {
    const Embedding kThird = {0, 0, 1, 0, 0, 0, 0, 0};
    for (const bool byLabel : {false, true}) {
        SCOPED_TRACE(byLabel ? "by label" : "turn by turn");
        // Chunk 1 heard "Person 1" (kTest) and "Person 2" (kOrthogonal) was registered as an id.
        const std::vector<Embedding> noCohort;  // the linker keeps a reference
        ChunkSpeakerLinker linker({{"Person 2", "佐藤", kOrthogonal}},
                                  {rowOf("Person 1", "Person 1", kTest)}, noCohort);
        // Chunk 2: a new voice labelled "Person 1", another new voice "Person 3", and the first
        // chunk's voice under the label "Person 2".
        const std::vector<MergedChunk> turns = {
            turnOf("Person 1", kThird), turnOf("Person 3", {0, 0, 0, 1, 0, 0, 0, 0}),
            turnOf("Person 2", kTest), turnOf("Person 1", kThird)};
        if (byLabel) linker.linkByLabel(turns);
        const auto newVoice = linker.speakerFor(turns[0]);
        const auto other = linker.speakerFor(turns[1]);
        const auto known = linker.speakerFor(turns[2]);
        const auto again = linker.speakerFor(turns[3]);
        EXPECT_NE(newVoice.speakerID, "Person 1");
        EXPECT_NE(newVoice.speakerID, "Person 2");
        EXPECT_NE(newVoice.speakerID, other.speakerID);
        EXPECT_EQ(again.speakerID, newVoice.speakerID);
        EXPECT_EQ(newVoice.speakerDisplayName, newVoice.speakerID);
        EXPECT_NE(other.speakerID, "Person 1");
        EXPECT_NE(other.speakerID, "Person 2");
        EXPECT_EQ(known.speakerID, "Person 1");
    }
}

TEST(SpeakerLinkingTest, EarlierRowsGiveOneCandidatePerSpeakerFromItsFirstRow) {
    ChunkSpeakerLinker linker({{"UUID-1", "佐藤", kOrthogonal}},
                              {rowOf("Person 1", "田中", kAtExactly075),
                               rowOf("UUID-1", "佐藤", kTest), rowOf("Person 1", "田中", kTest)},
                              {});
    ASSERT_EQ(linker.candidates().size(), 2u);
    EXPECT_EQ(linker.candidates()[0].id, "UUID-1");
    EXPECT_EQ(linker.candidates()[0].embedding, kOrthogonal);  // the profile, not the row
    EXPECT_EQ(linker.candidates()[1].embedding, kAtExactly075);
}

TEST(SpeakerLinkingTest, TurnByTurnLinkingLetsLaterTurnsMatchNewSpeakers) {
    // Without prior known speakers each turn is matched when it is reached; an unmatched turn
    // becomes a candidate for the following ones, even under another label.
    ChunkSpeakerLinker linker({}, {}, {});
    EXPECT_EQ(linker.speakerFor(turnOf("Person 1", kAtExactly075)).speakerID, "Person 1");
    EXPECT_EQ(linker.speakerFor(turnOf("Person 2", kTest)).speakerID, "Person 1");
    EXPECT_EQ(linker.speakerFor(turnOf("Person 2", kOrthogonal)).speakerID, "Person 2");
}

TEST(SpeakerLinkingTest, ByLabelLinksTheMeanVoiceOfTheLabelsTurns) {
    // Two of three turns point at the earlier speaker, the third far away; their mean still
    // matches, which a per-turn decision would not do for the third turn.
    ChunkSpeakerLinker linker({}, {rowOf("Person 1", "田中", {1, 0, 0})}, {});
    const std::vector<MergedChunk> turns = {turnOf("Person 2", {1, 0.1f, 0}),
                                            turnOf("Person 2", {1, -0.1f, 0}),
                                            turnOf("Person 2", {0.2f, 0, 1})};
    linker.linkByLabel(turns);
    EXPECT_EQ(linker.speakerFor(turns[2]).speakerID, "Person 1");
    // A label the link did not see keeps its own name.
    EXPECT_EQ(linker.speakerFor(turnOf("Person 9", {1, 0, 0})).speakerID, "Person 9");
}

// Normalised score of candidate 0 for a test embedding at angle `th`.
float scoreAt(float th, const std::vector<SpeakerProfile>& c,
              const std::vector<Embedding>& cohort) {
    const Embedding t = {std::cos(th), std::sin(th), 0.3f};
    std::vector<float> cosines;
    for (const auto& p : c) cosines.push_back(cosineSimilarity(t, p.embedding));
    return snormScore(0, cosines, c, cohort);
}

TEST(SpeakerLinkingTest, ThreeOrMoreCandidatesNeedTheFloorAndANormalisedScoreOf14) {
    const std::vector<SpeakerProfile> three = {
        {"a", "A", {1, 0, 0}}, {"b", "B", {0, 1, 0}}, {"c", "C", {0, 0, 1}}};
    const std::vector<Embedding> cohort = {{1, 1, 0}, {1, 0, 1}, {-1, 1, 1}, {0.5f, -1, 0.2f}};
    // The score falls as the angle grows on [0.3, 0.6]; find where it is 1.39.
    float lo = 0.3f, hi = 0.6f;
    for (int k = 0; k < 60; ++k) {
        const float mid = (lo + hi) / 2;
        (scoreAt(mid, three, cohort) > 1.39f ? lo : hi) = mid;
    }
    const float at139 = hi;
    ASSERT_NEAR(scoreAt(at139, three, cohort), 1.39f, 1e-4);
    auto near = [](float th) { return Embedding{std::cos(th), std::sin(th), 0.3f}; };
    EXPECT_FALSE(matchSpeaker(near(at139), three, cohort));
    const auto m = matchSpeaker(near(0.4f), three, cohort);  // score about 1.43
    ASSERT_TRUE(m);
    EXPECT_EQ(m->candidate.id, "a");
    EXPECT_GE(m->score, 1.4f);

    // A best cosine of 0.67 is below the floor: never chosen however it scores.
    const float angle067 = std::acos(0.67f);
    const std::vector<SpeakerProfile> low = {{"a", "A", {std::cos(angle067), std::sin(angle067)}},
                                             {"b", "B", {-1, 0}},
                                             {"c", "C", {-0.9f, -0.1f}}};
    EXPECT_NEAR(cosineSimilarity({1, 0}, low[0].embedding), 0.67f, 1e-6);
    EXPECT_FALSE(matchSpeaker({1, 0}, low, {}));
    EXPECT_FALSE(matchSpeaker({1, 0}, {}, {}));
}

TEST(SpeakerLinkingTest, CohortFileLoadsOrGivesAnEmptyCohort) {
    test::Sandbox box;
    struct Case {
        const char* content;  // null: no file
        size_t count;
    } cases[] = {
        {nullptr, 0},
        {"{\"modelVersion\": \"v1\", \"embeddings\": [[0.5, 1], [2, -1.5]]}", 2},
        {"{\"modelVersion\": \"v1\", \"embeddings\": [[0.5, \"x\"]]}", 0},
        {"{\"embeddings\": ", 0},
        {"[]", 0},
    };
    for (const auto& c : cases) {
        const auto file = box.root() / "dummy_cohort.json";
        std::filesystem::remove(file);
        if (c.content) test::writeText(file, c.content);
        const auto cohort = loadDummyCohort(file);
        EXPECT_EQ(cohort.size(), c.count) << (c.content ? c.content : "missing");
        if (c.count == 2) {
            EXPECT_EQ(cohort[1], (Embedding{2, -1.5f}));
        }
    }
}

}  // namespace
}  // namespace vorenta
