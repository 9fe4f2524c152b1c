// The engine's building blocks whose rules are easy to get subtly wrong: the timeline's
// hysteresis, padding and minimum durations, and the agglomerative stop rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "engines/diarization/Clustering.h"
#include "engines/diarization/EngineParameters.h"
#include "engines/diarization/OnlineDiarizer.h"

namespace vorenta::diarization {
namespace {

TEST(EngineBuildingBlocksTest, ActivitiesBecomePaddedSegmentsWithMinimumDurations) {
    // Frames of 0.1 s for round numbers: padding 0.05 s = 0.5 frame before, 0.08 s = 0.8 after.
    struct Case {
        const char* name;
        std::vector<float> activity;
        std::vector<std::pair<double, double>> expected;  // frames
        double minDurationOn = 0.2;
    } cases[] = {
        {"one region", {0, 0, .9f, .9f, .9f, 0, 0}, {{1.5, 5.8}}},
        {"hysteresis at 0.5 exactly", {0, .5f, .5f, .49f, 0}, {{0.5, 3.8}}},
        {"short gap filled (0.3 s incl. padding)",
         {.9f, .9f, .9f, 0, 0, 0, 0, .9f, .9f, .9f},
         {{-0.5, 10.8}}},
        {"long gap kept",
         {.9f, .9f, .9f, 0, 0, 0, 0, 0, 0, .9f, .9f, .9f},
         {{-0.5, 3.8}, {8.5, 12.8}}},
        {"one frame lasts 0.23 s once padded", {0, 0, .9f, 0, 0, 0, 0}, {{1.5, 3.8}}},
        {"shorter than the minimum on duration", {0, 0, .9f, 0, 0, 0, 0}, {}, 0.25},
        {"nothing active", {0.1f, 0.2f, 0.3f}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TimelineConfig c;
        c.minDurationOn = k.minDurationOn;
        const auto out = activitySegments(k.activity, c, 0.1, "s");
        ASSERT_EQ(out.size(), k.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].startFrame, k.expected[i].first, 1e-9);
            EXPECT_NEAR(out[i].endFrame, k.expected[i].second, 1e-9);
            EXPECT_EQ(out[i].frameDuration, 0.1);
        }
    }
}

TEST(EngineBuildingBlocksTest, AgglomerativeClusteringStopsAtTheThresholdAndRespectsBounds) {
    auto unit = [](double angleDegrees) {
        const double a = angleDegrees * M_PI / 180;
        return std::vector<float>{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    };
    // Three tight groups at 0°, 100° and 200°.
    const Vectors x{unit(0), unit(100), unit(3), unit(200), unit(104), unit(-2), unit(197)};
    struct Case {
        double threshold;
        int minClusters, maxClusters;
        std::vector<int> expected;
    } cases[] = {
        {0.1, 0, 0, {0, 1, 0, 2, 1, 0, 2}},    {0.0001, 0, 0, {0, 1, 2, 3, 4, 5, 6}},
        {0.0001, 0, 3, {0, 1, 0, 2, 1, 0, 2}}, {2.5, 2, 0, {0, 1, 0, 1, 1, 0, 1}},
        {2.5, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        const auto labels = agglomerativeClusters(x, c.threshold, c.minClusters, c.maxClusters);
        EXPECT_EQ(labels, c.expected);
    }
}

TEST(EngineBuildingBlocksTest, ParametersRoundTripThroughTheModelFolder) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vorenta-diarization-params-" + std::to_string(::getpid()));
    EngineParameters p;
    p.speech.minMarginDb = 7.25;
    p.clustering.newSpeakerThreshold = 0.42;
    p.embedding.projection[3] = 0.125f;
    writeEngineParameters(p, folder);
    const auto q = loadEngineParameters(folder);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(q.speech.minMarginDb, 7.25);
    EXPECT_EQ(q.clustering.newSpeakerThreshold, 0.42);
    EXPECT_EQ(q.embedding.projection, p.embedding.projection);
    EXPECT_EQ(q.embedding.mean, p.embedding.mean);
}

}  // namespace
}  // namespace vorenta::diarization
