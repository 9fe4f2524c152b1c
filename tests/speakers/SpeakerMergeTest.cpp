/*
 * Checks that proposeSpeakerMerge groups speakers around the most-weighted anchors until the
 * target count is reached, and that applySpeakerMerge then rewrites segment rows to match. The
 * `speaker` helper fills averageEmbedding from the given embeddings, and `row` builds segments
 * whose confidence is a recognisable marker. Each test first checks the proposal (idMapping from
 * display name to anchor id, and the clusters keyed by anchor id), then applies it to rows where
 * that matters.
 */
#include <gtest/gtest.h>

#include "model/SpeakerMatching.h"
#include "speakers/SpeakerMerge.h"

namespace vorenta {
namespace {

// averageEmbedding stays empty when no embeddings are given, as for "D" below. meanEmbedding takes
// its dimension from the first embedding.
MergeSpeaker speaker(const std::string& id, const std::string& name, int count,
                     std::vector<Embedding> embeddings) {
    MergeSpeaker s{id, name, count, embeddings, {}};
    if (!embeddings.empty()) s.averageEmbedding = meanEmbedding(embeddings, embeddings[0].size());
    return s;
}

SpeakerSegment row(const std::string& id, const std::string& name, Embedding e) {
    SpeakerSegment s;
    s.speakerID = id;
    s.speakerDisplayName = name;
    s.embedding = std::move(e);
    // 0.123 is a marker: a row that still carries it after applySpeakerMerge had its confidence
    // left alone.
    s.confidence = 0.123f;
    return s;
}

// "A" has 10 rows against 3 and 1, so it anchors even though it is listed second. A target of 1
// folds both others into it.
TEST(SpeakerMergeTest, ThreeSpeakersIntoOne) {
    const Embedding a = {1, 0, 0}, b = {0.9f, 0.1f, 0}, c = {0, 1, 0};
    const std::vector<MergeSpeaker> speakers = {speaker("B", "話者2", 3, {b}),
                                                speaker("A", "話者1", 10, {a, a}),
                                                speaker("C", "話者3", 1, {c})};
    const auto result = proposeSpeakerMerge(speakers, 1, {});
    // The busiest speaker anchors; the others join it.
    EXPECT_EQ(result.idMapping,
              (std::map<std::string, std::string>{{"話者2", "A"}, {"話者3", "A"}}));
    ASSERT_EQ(result.clusters.size(), 1u);
    const MergedCluster& cl = result.clusters.at("A");
    EXPECT_EQ(cl.representativeName, "話者1");
    // The anchor's own name comes first in memberIDs, followed by the names that joined it.
    EXPECT_EQ(cl.memberIDs, (std::vector<std::string>{"話者1", "話者2", "話者3"}));
    // The centroid is the anchor's average (the mean of {a, a} is a), not a mean over every
    // member.
    EXPECT_EQ(cl.centroidEmbedding, a);
    // Confidence averages each member embedding's cosine to the centroid over all four embeddings
    // (a, a, b, c): (1 + 1 + 0.9/√0.82 + 0) / 4 ≈ (2 + 0.994) / 4 ≈ 0.748. c is orthogonal to a,
    // so its term is 0.
    EXPECT_FLOAT_EQ(cl.confidence, (1 + 1 + cosineSimilarity(b, a) + cosineSimilarity(c, a)) / 4);

    // The third row has an empty embedding. It tests that such rows are renamed but keep their
    // confidence.
    std::vector<SpeakerSegment> rows = {row("A", "話者1", a), row("B", "話者2", b),
                                        row("C", "話者3", {}), row("C", "話者3", c)};
    applySpeakerMerge(rows, result.idMapping, result.clusters);
    for (const auto& r : rows) {
        EXPECT_EQ(r.speakerID, "A");
        EXPECT_EQ(r.speakerDisplayName, "話者1");
    }
    // Confidence becomes the similarity to the centroid, for rows with an embedding only.
    EXPECT_FLOAT_EQ(rows[0].confidence, 1.0f);
    EXPECT_FLOAT_EQ(rows[1].confidence, cosineSimilarity(b, a));
    // The empty-embedding row keeps the 0.123 marker. The last row's c is orthogonal to a, so its
    // confidence becomes 0.
    EXPECT_FLOAT_EQ(rows[2].confidence, 0.123f);
    EXPECT_FLOAT_EQ(rows[3].confidence, 0.0f);
}

TEST(SpeakerMergeTest, JoiningFollowsTheVoice) {
    // Two anchors; the third speaker sounds like the second anchor, the fourth has no embedding
    // and joins the first anchor.
    const Embedding a = {1, 0}, b = {0, 1}, nearB = {0.2f, 1};
    const std::vector<MergeSpeaker> speakers = {
        speaker("A", "甲", 9, {a}), speaker("B", "乙", 8, {b}), speaker("C", "丙", 2, {nearB}),
        speaker("D", "丁", 1, {})};
    const auto result = proposeSpeakerMerge(speakers, 2, {});
    EXPECT_EQ(result.idMapping, (std::map<std::string, std::string>{{"丙", "B"}, {"丁", "A"}}));
    EXPECT_EQ(result.clusters.at("A").memberIDs, (std::vector<std::string>{"甲", "丁"}));
    EXPECT_EQ(result.clusters.at("B").memberIDs, (std::vector<std::string>{"乙", "丙"}));
}

// A registered profile whose voice matches a member lets that speaker anchor despite 2 rows
// against 10, and the cluster takes the profile's name.
TEST(SpeakerMergeTest, ARegisteredVoiceNamesAndAnchorsItsCluster) {
    const Embedding a = {1, 0, 0}, b = {0, 1, 0}, c = {0, 0.9f, 0.3f};
    // "佐藤" matches c at cosine ≈ 0.915/(0.949·0.971) ≈ 0.99. "他人" matches c at only 0.3/0.949 ≈
    // 0.32, and "空" has no embedding to compare.
    const std::vector<SpeakerProfile> profiles = {{"p-other", "他人", {0, 0, 1}},
                                                  {"p-sato", "佐藤", {0, 0.95f, 0.2f}},
                                                  {"p-empty", "空", {}}};
    // "話者3" has fewer rows but matches a registered voice: the profile term lifts it above
    // "話者1" as the anchor.
    const std::vector<MergeSpeaker> speakers = {speaker("S1", "話者1", 10, {a}),
                                                speaker("S3", "話者3", 2, {c, b})};
    const auto result = proposeSpeakerMerge(speakers, 1, profiles);
    ASSERT_EQ(result.clusters.count("S3"), 1u);
    const auto& cl = result.clusters.at("S3");
    EXPECT_EQ(cl.representativeName, "佐藤");
    EXPECT_EQ(result.idMapping.at("話者1"), "S3");

    std::vector<SpeakerSegment> rows = {row("S1", "話者1", a), row("S3", "話者3", c)};
    applySpeakerMerge(rows, result.idMapping, result.clusters);
    EXPECT_EQ(rows[0].speakerDisplayName, "佐藤");
    EXPECT_EQ(rows[0].speakerID, "S3");
    EXPECT_EQ(rows[1].speakerDisplayName, "佐藤");  // the anchor's own rows take the name too
    EXPECT_EQ(rows[1].speakerID, "S3");

    // Only a profile above 0.75 to some member's embedding names the cluster.
    const std::pair<Embedding, const char*> named[] = {{{0.7f, 0.72f, 0}, "話者1"},
                                                       {{1, 0.3f, 0}, "近い人"}};
    // Voice {0.7, 0.72, 0} has cosine ≈ 0.70 to a and ≈ 0.72 to b, both at or below 0.75, so the
    // cluster keeps "話者1". Voice {1, 0.3, 0} has cosine 1/√1.09 ≈ 0.96 to a, so it names the
    // cluster.
    for (const auto& [voice, name] : named) {
        const auto r =
            proposeSpeakerMerge({speaker("S1", "話者1", 3, {a, b}), speaker("S2", "話者2", 1, {a})},
                                1, {{"p", "近い人", voice}});
        ASSERT_EQ(r.clusters.count("S1"), 1u);
        EXPECT_EQ(r.clusters.at("S1").representativeName, std::string(name));
    }
}

// At k = 2 and k = 5 the target is not below the speaker count, so each speaker stays its own
// cluster and idMapping is empty.
TEST(SpeakerMergeTest, ATargetAtOrAboveTheSpeakerCountMergesNothing) {
    const Embedding a = {1, 0}, a2 = {0.6f, 0.8f};
    const std::vector<MergeSpeaker> speakers = {speaker("A", "甲", 2, {a, a2}),
                                                speaker("B", "乙", 1, {})};
    for (int k : {2, 5}) {
        const auto result = proposeSpeakerMerge(speakers, k, {});
        EXPECT_TRUE(result.idMapping.empty());
        ASSERT_EQ(result.clusters.size(), 2u);
        const auto& ca = result.clusters.at("A");
        EXPECT_EQ(ca.memberIDs, std::vector<std::string>{"甲"});
        // Here confidence is the mean cosine to the speaker's own average. The mean of {1,0} and
        // {0.6,0.8} is {0.8,0.4}, and both cosines are 0.8/√0.8 ≈ 0.894.
        const Embedding mean = meanEmbedding({a, a2}, 2);
        EXPECT_FLOAT_EQ(ca.confidence,
                        (cosineSimilarity(a, mean) + cosineSimilarity(a2, mean)) / 2);
        // A speaker with no embeddings has nothing to measure, so its confidence is 0.
        EXPECT_EQ(result.clusters.at("B").confidence, 0.0f);
    }
    // An empty speaker list yields no clusters and does not fail.
    EXPECT_TRUE(proposeSpeakerMerge({}, 1, {}).clusters.empty());
}

}  // namespace
}  // namespace vorenta
