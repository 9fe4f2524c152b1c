#include "model/SpeakerMatching.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorenta {
namespace {

// A unit vector in the plane at the angle whose cosine to (1, 0) is `c`.
Embedding atCosine(float c) {
    return {c, std::sqrt(1.0f - c * c)};
}

SpeakerProfile profile(const char* id, Embedding e) {
    return {id, id, std::move(e)};
}

TEST(SpeakerMatchingTest, CosineEdgeCases) {
    EXPECT_FLOAT_EQ(cosineSimilarity({1, 0}, {0, 1}), 0);
    EXPECT_FLOAT_EQ(cosineSimilarity({2, 0}, {1, 0}), 1);
    EXPECT_EQ(cosineSimilarity({}, {}), -1);
    EXPECT_EQ(cosineSimilarity({1, 0}, {1, 0, 0}), -1);
    EXPECT_EQ(cosineSimilarity({0, 0}, {1, 0}), -1);
}

TEST(SpeakerMatchingTest, RobustMeanDropsOnlyTrueOutliers) {
    // Two embeddings: always the plain mean.
    EXPECT_EQ(robustMeanEmbedding({{1, 0}, {-1, 0}}), (Embedding{0, 0}));
    EXPECT_TRUE(robustMeanEmbedding({}).empty());
    // Four alike and one opposite: the opposite one is beyond Q3 + 1.5 IQR and is dropped.
    Embedding m = robustMeanEmbedding({{1, 0}, {1, 0.01f}, {1, -0.01f}, {1, 0}, {-1, 0}});
    EXPECT_NEAR(m[0], 1.0f, 1e-6);
    // Three where one points the opposite way: sorted distances put it at Q3 itself, so it stays.
    Embedding k = robustMeanEmbedding({{1, 0}, {1, 0}, {-1, 0}});
    EXPECT_NEAR(k[0], 1.0f / 3.0f, 1e-6);
}

TEST(SpeakerMatchingTest, PlainThresholdWithOneOrTwoCandidates) {
    // (1,0,…) against (3,1,1,1,1,1,1,1) is exactly 3/4 in float arithmetic (|b| = 4).
    const Embedding test = {1, 0, 0, 0, 0, 0, 0, 0};
    const Embedding exact = {3, 1, 1, 1, 1, 1, 1, 1};
    const Embedding below = {3, 1, 1, 1, 1, 1, 1, 1.01f};
    const Embedding far = {0, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(cosineSimilarity(test, exact), 0.75f);
    struct Case {
        Embedding candidate;
        bool matches;
    } cases[] = {{exact, true}, {below, false}};
    for (const auto& c : cases) {
        std::vector<SpeakerProfile> one = {profile("a", c.candidate)};
        EXPECT_EQ(
            cohortNormalizedMatch(test, one, std::nullopt, {}, 1.4f, 0.75f, 0.68f).has_value(),
            c.matches);
        std::vector<SpeakerProfile> two = {profile("b", far), profile("a", c.candidate)};
        auto m = cohortNormalizedMatch(test, two, std::nullopt, {}, 1.4f, 0.75f, 0.68f);
        EXPECT_EQ(m.has_value(), c.matches);
        if (m) {
            EXPECT_EQ(m->candidate.id, "a");
            EXPECT_EQ(m->score, 0.75f);
        }
    }
}

TEST(SpeakerMatchingTest, ExcludedCandidateIsNeverChosenButStillCounts) {
    std::vector<SpeakerProfile> c = {profile("self", atCosine(0.99f)),
                                     profile("other", atCosine(0.8f))};
    auto m = cohortNormalizedMatch({1, 0}, c, std::string("self"), {}, 1.4f, 0.75f, 0.68f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->candidate.id, "other");
}

TEST(SpeakerMatchingTest, NormalisedScoreWithThreeOrMoreCandidates) {
    const Embedding test = {1, 0};
    // The best cosine is below the floor: no match whatever its normalised score.
    std::vector<SpeakerProfile> low = {profile("a", atCosine(0.67f)), profile("b", atCosine(-0.9f)),
                                       profile("c", atCosine(-0.95f))};
    EXPECT_FALSE(cohortNormalizedMatch(test, low, std::nullopt, {}, 1.4f, 0.75f, 0.68f));
    // A clear winner above the floor matches with its normalised score.
    std::vector<SpeakerProfile> clear = {
        profile("a", atCosine(0.95f)), profile("b", atCosine(0.0f)), profile("c", atCosine(-0.2f))};
    auto m = cohortNormalizedMatch(test, clear, std::nullopt, {}, 1.4f, 0.75f, 0.68f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->candidate.id, "a");
    const std::vector<float> cosines = {cosineSimilarity(test, clear[0].embedding),
                                        cosineSimilarity(test, clear[1].embedding),
                                        cosineSimilarity(test, clear[2].embedding)};
    EXPECT_FLOAT_EQ(m->score, snormScore(0, cosines, clear, {}));
    // The same score just above the threshold decides: a threshold a hair above it refuses.
    EXPECT_FALSE(cohortNormalizedMatch(test, clear, std::nullopt, {}, std::nextafter(m->score, 9.f),
                                       0.75f, 0.68f));
    EXPECT_TRUE(cohortNormalizedMatch(test, clear, std::nullopt, {}, m->score, 0.75f, 0.68f));
}

TEST(SpeakerMatchingTest, SnormFollowsTheSymmetricFormula) {
    std::vector<SpeakerProfile> c = {profile("a", {1, 0}), profile("b", {0, 1}),
                                     profile("c", {-1, 0})};
    std::vector<Embedding> cohort = {{0.6f, 0.8f}};
    std::vector<float> cos = {0.9f, 0.1f, -0.5f};
    // Test side: mean 1/6, population sd; candidate side: cos(a,b)=0, cos(a,c)=-1,
    // cos(a,cohort)=0.6.
    const float mu1 = (0.9f + 0.1f - 0.5f) / 3;
    const float sd1 = std::sqrt(((0.9f - mu1) * (0.9f - mu1) + (0.1f - mu1) * (0.1f - mu1) +
                                 (-0.5f - mu1) * (-0.5f - mu1)) /
                                3);
    const float mu2 = (0.0f - 1.0f + 0.6f) / 3;
    const float sd2 =
        std::sqrt((mu2 * mu2 + (-1 - mu2) * (-1 - mu2) + (0.6f - mu2) * (0.6f - mu2)) / 3);
    EXPECT_NEAR(snormScore(0, cos, c, cohort), 0.5f * ((0.9f - mu1) / sd1 + (0.9f - mu2) / sd2),
                1e-5);
    EXPECT_FLOAT_EQ(snormScore(1, {0.3f, 0.4f}, {c[0], c[1]}, cohort), 0.4f);
}

}  // namespace
}  // namespace vorenta
