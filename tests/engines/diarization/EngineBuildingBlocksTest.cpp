// The engine's building blocks whose rules are easy to get subtly wrong: the timeline's
// hysteresis, padding and minimum durations, the agglomerative stop rule, how the offline method
// turns frame labels into segments, reports a voice taking over, and when a briefly heard speaker
// is absorbed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>

#include "engines/diarization/Clustering.h"
#include "engines/diarization/EngineParameters.h"
#include "engines/diarization/OfflineDiarizer.h"
#include "engines/diarization/OnlineDiarizer.h"
#include "platform/Error.h"

namespace vorenta::diarization {
namespace {

// Each case traces padding in frame units. In "one region" frames 2 to 4 are active, so the
// segment runs from 2 − 0.5 = 1.5 to 5 + 0.8 = 5.8. Starts are not clipped at zero, as the −0.5 of
// the gap cases shows. In the filled case the padded regions end at 3.8 and start again at 6.5, a
// gap of 2.7 frames that is closed. In the kept case the gap from 3.8 to 8.5 is 4.7 frames and
// stays open.
TEST(EngineBuildingBlocksTest, ActivitiesBecomePaddedSegmentsWithMinimumDurations) {
    // Frames of 0.1 s for round numbers: padding 0.05 s = 0.5 frame before, 0.08 s = 0.8 after.
    struct Case {
        const char* name;
        std::vector<float> activity;
        std::vector<std::pair<double, double>> expected;  // frames
        // Copied into the config in every case, so the timeline's own default for this field never
        // applies here. A single frame padded to 2.3 frames (0.23 s) passes 0.2 but not 0.25.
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
    // In "hysteresis at 0.5 exactly" a value equal to 0.5 switches on, while 0.49 already ends the
    // region. Only frames 1 and 2 are active, giving 1 − 0.5 = 0.5 to 3 + 0.8 = 3.8.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TimelineConfig c;
        c.minDurationOn = k.minDurationOn;
        // Called with a frame duration of 0.1 s and speaker label "s". Results are compared in
        // frames through startFrame and endFrame, and each segment must carry the frame duration
        // it was built with.
        const auto out = activitySegments(k.activity, c, 0.1, "s");
        // An assert rather than an expect, so a wrong count stops the case before expected is
        // indexed past its end.
        ASSERT_EQ(out.size(), k.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].startFrame, k.expected[i].first, 1e-9);
            EXPECT_NEAR(out[i].endFrame, k.expected[i].second, 1e-9);
            EXPECT_EQ(out[i].frameDuration, 0.1);
        }
    }
}

// Seven unit vectors fall in three groups, each spread over a few degrees, and labels are numbered
// by first appearance in input order. Threshold 0.1 merges only within groups. 0.0001 merges
// nothing, so every point keeps its own label. A maximum of 3 overrides that tiny threshold, and a
// minimum of 2 overrides the huge one, leaving the 0° group apart and the 100° and 200° groups
// together. Threshold 2.5 with no bounds merges everything.
TEST(EngineBuildingBlocksTest, AgglomerativeClusteringStopsAtTheThresholdAndRespectsBounds) {
    // Turns degrees into a 2-D unit vector (cos, sin), so the points differ only in direction.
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
        // A bound of 0 means no bound, as the unbounded rows with 3 and 7 clusters show.
        const auto labels = agglomerativeClusters(x, c.threshold, c.minClusters, c.maxClusters);
        EXPECT_EQ(labels, c.expected);
    }
}

// Labels are per 10 ms frame, with −1 for no speech. A pause shorter than minOff between two runs
// of the same label is bridged. 30 frames (0.3 s) < 0.5 s joins [0, 0.5] and [0.8, 1.0] into [0,
// 1.0], while 60 frames (0.6 s) leave [0, 0.5] and [1.1, 1.3]. Ids are "speaker_" plus the raw
// label, so label 1 stays "speaker_1" even with no label 0.
TEST(EngineBuildingBlocksTest, FrameLabelsBecomeSegmentsJoinedAcrossShortPausesOfOneSpeaker) {
    struct Case {
        const char* what;
        std::vector<int> labels;  // per 10 ms frame
        double duration;
        double minOff;
        std::vector<OfflineSegment> expected;
    };
    // run gives n frames of one label and cat joins runs, so each case reads as a sequence of
    // durations.
    const auto run = [](int label, size_t n) { return std::vector<int>(n, label); };
    const auto cat = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Case cases[] = {
        {"short pause of one speaker is bridged",
         cat({run(0, 50), run(-1, 30), run(0, 20)}),
         1.0,
         0.5,
         {{"speaker_0", 0.0f, 1.0f}}},
        {"long pause keeps two segments",
         cat({run(0, 50), run(-1, 60), run(0, 20)}),
         1.3,
         0.5,
         {{"speaker_0", 0.0f, 0.5f}, {"speaker_0", 1.1f, 1.3f}}},
        {"another speaker in between is never bridged",
         cat({run(0, 20), run(1, 10), run(0, 20)}),
         0.5,
         0.5,
         {{"speaker_0", 0.0f, 0.2f}, {"speaker_1", 0.2f, 0.3f}, {"speaker_0", 0.3f, 0.5f}}},
        {"end is clipped to the duration",
         cat({run(-1, 10), run(1, 40)}),
         0.42,
         0.5,
         {{"speaker_1", 0.1f, 0.42f}}},
        {"no speech", run(-1, 30), 0.3, 0.5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In the clipped case speech covers frames 10 to 50, that is 0.1 to 0.5 s, and the 0.42 s
        // duration cuts its end.
        const auto got = segmentsOfFrameLabels(c.labels, c.duration, c.minOff);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].speakerId, c.expected[i].speakerId) << i;
            EXPECT_NEAR(got[i].startSeconds, c.expected[i].startSeconds, 1e-4) << i;
            EXPECT_NEAR(got[i].endSeconds, c.expected[i].endSeconds, 1e-4) << i;
        }
    }
}

// Called with 0.5 s as the lead and 0.25 s as the longest pause still treated as a takeover, as
// the cases show. After a 0.2 s pause the new start is 3 − 0.5 = 2.5, counted from the first
// voice's end. A 0.3 s pause leaves 3.3 unchanged. In every case the ends keep their values, so
// the voices overlap.
TEST(EngineBuildingBlocksTest, AVoiceTakingOverWithoutAPauseIsReportedFromBeforeTheChange) {
    using S = std::vector<OfflineSegment>;
    struct Case {
        const char* what;
        S in;
        S expected;
    };
    const Case cases[] = {
        {"no pause: the second voice starts 0.5 s earlier",
         {{"speaker_0", 0, 3}, {"speaker_1", 3, 6}},
         {{"speaker_0", 0, 3}, {"speaker_1", 2.5f, 6}}},
        {"short pause: counted from the first voice's end",
         {{"speaker_0", 0, 3}, {"speaker_1", 3.2f, 6}},
         {{"speaker_0", 0, 3}, {"speaker_1", 2.5f, 6}}},
        {"longer pause: a plain change of turn",
         {{"speaker_0", 0, 3}, {"speaker_1", 3.3f, 6}},
         {{"speaker_0", 0, 3}, {"speaker_1", 3.3f, 6}}},
        {"a short first turn is taken back by half at most",
         {{"speaker_0", 0, 4}, {"speaker_1", 4, 4.4f}, {"speaker_0", 4.4f, 7}},
         {{"speaker_0", 0, 4}, {"speaker_1", 3.5f, 4.4f}, {"speaker_0", 4.2f, 7}}},
        {"one speaker's segments are left alone",
         {{"speaker_0", 0, 3}, {"speaker_0", 3.1f, 6}},
         {{"speaker_0", 0, 3}, {"speaker_0", 3.1f, 6}}},
    };
    // In the fourth case speaker_1 takes over at 4 − 0.5 = 3.5. speaker_0's return at 4.4 may
    // reach back only half of that 0.4 s turn, 0.2 s, so it starts at 4.2 rather than 3.9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The function works in place, so it is given a copy of the input.
        auto got = c.in;
        overlapAtTurnChanges(got, 0.5, 0.25);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].speakerId, c.expected[i].speakerId) << i;
            EXPECT_NEAR(got[i].startSeconds, c.expected[i].startSeconds, 1e-4) << i;
            EXPECT_NEAR(got[i].endSeconds, c.expected[i].endSeconds, 1e-4) << i;
        }
    }
}

// Voices 0 and 1 are heard for 300 frames each, voice 2 for frames 600 to 649, and the last 50
// frames are silent. With a minimum of 100 frames voice 2 counts as brief and takes voice 1's
// label, since its window (0, 0.6, 0.8) lies closer to the y axis than the x axis. At a minimum of
// exactly 50 it stays. A minimum of three speakers forbids dropping to two. When every voice is
// under the minimum, the labels come back unchanged.
TEST(EngineBuildingBlocksTest, ABrieflyHeardSpeakerJoinsTheNearestVoiceUnlessBoundsForbidIt) {
    // Windows of three voices along three axes; voice 2 is heard for 50 frames only and lies
    // nearer voice 1 than voice 0.
    const Vectors x{{1, 0, 0}, {1, 0.1f, 0}, {0, 1, 0}, {0.1f, 1, 0}, {0, 0.6f, 0.8f}};
    // One label per window of x, in the same order.
    const std::vector<int> labels{0, 0, 1, 1, 2};
    std::vector<int> frames(700, -1);
    std::fill(frames.begin(), frames.begin() + 300, 0);
    std::fill(frames.begin() + 300, frames.begin() + 600, 1);
    std::fill(frames.begin() + 600, frames.begin() + 650, 2);
    struct Case {
        const char* what;
        size_t minFrames;
        int minSpeakers;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"brief voice joins its nearest", 100, 0, {0, 0, 1, 1, 1}},
        {"long enough voice stays", 50, 0, {0, 0, 1, 1, 2}},
        {"bound on speakers keeps it", 100, 3, {0, 0, 1, 1, 2}},
        {"every voice brief: nothing to join", 1000, 0, {0, 0, 1, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(absorbBriefSpeakers(x, labels, frames, c.minFrames, c.minSpeakers), c.expected);
    }
}

TEST(EngineBuildingBlocksTest, ParametersRoundTripThroughTheModelFolder) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vorenta-diarization-params-" + std::to_string(::getpid()));
    EngineParameters p;
    p.speech.minMarginDb = 7.25;
    p.clustering.newSpeakerThreshold = 0.42;
    p.clustering.initialSplit = 0.375;
    p.clustering.minSpeakerSeconds = 2.5;
    p.clustering.overlapPauseSeconds = 0.125;
    p.embedding.projection[3] = 0.125f;
    writeEngineParameters(p, folder);
    const auto q = loadEngineParameters(folder);
    // Removed before the checks, which only read q.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(q.speech.minMarginDb, 7.25);
    EXPECT_EQ(q.clustering.newSpeakerThreshold, 0.42);
    EXPECT_EQ(q.clustering.initialSplit, 0.375);
    EXPECT_EQ(q.clustering.minSpeakerSeconds, 2.5);
    EXPECT_EQ(q.clustering.overlapPauseSeconds, 0.125);
    EXPECT_EQ(q.embedding.projection, p.embedding.projection);
    EXPECT_EQ(q.embedding.mean, p.embedding.mean);
}

// Each spoiled field must be refused with a VorentaError of domain "Diarization" whose description
// names the field followed by " (". The manager's constructor must refuse the same config. The
// rejected values mark the ranges: zero window, sample rate 8000, negative off time, step fraction
// above 1, NaN or above-1 thresholds, a zero or infinite factor, zero iterations, and a loop
// probability of exactly 1.
TEST(EngineBuildingBlocksTest, ConfigurationsThatCannotWorkAreRefusedNamingTheValue) {
    EXPECT_NO_THROW(OfflineDiarizerConfig{}.validate());
    EXPECT_NO_THROW(TimelineConfig{}.validate());
    const double nan = std::nan("");
    struct OfflineCase {
        const char* field;  // named in the description
        std::function<void(OfflineDiarizerConfig&)> spoil;
    } offline[] = {
        {"segmentation.windowDuration", [](auto& c) { c.segmentation.windowDuration = 0; }},
        {"segmentation.sampleRate", [](auto& c) { c.segmentation.sampleRate = 8000; }},
        {"segmentation.minSpeechOff", [](auto& c) { c.segmentation.minSpeechOff = -0.1; }},
        {"segmentation.stepFraction", [](auto& c) { c.segmentation.stepFraction = 1.5; }},
        {"segmentation.onset", [nan](auto& c) { c.segmentation.onset = nan; }},
        {"segmentation.offset", [](auto& c) { c.segmentation.offset = 1.01; }},
        {"clustering.threshold", [](auto& c) { c.clustering.threshold = -0.8; }},
        {"clustering.fa", [](auto& c) { c.clustering.fa = 0; }},
        {"clustering.fb", [](auto& c) { c.clustering.fb = INFINITY; }},
        {"clustering.numSpeakers", [](auto& c) { c.clustering.numSpeakers = -1; }},
        {"clustering.minSpeakers",
         [](auto& c) {
             // A minimum above the maximum is reported under minSpeakers.
             c.clustering.minSpeakers = 4;
             c.clustering.maxSpeakers = 2;
         }},
        {"vbx.maxIterations", [](auto& c) { c.vbx.maxIterations = 0; }},
        {"vbx.loopProbability", [](auto& c) { c.vbx.loopProbability = 1.0; }},
    };
    for (const auto& k : offline) {
        OfflineDiarizerConfig c;
        k.spoil(c);
        try {
            c.validate();
            // Reached only when validate returns, that is, when the bad value was accepted.
            ADD_FAILURE() << "accepted a bad " << k.field;
        } catch (const VorentaError& e) {
            EXPECT_EQ(e.domain(), "Diarization");
            EXPECT_NE(e.description().find(std::string(k.field) + " ("), std::string::npos)
                << e.description();
        }
        // The engine refuses it before any work.
        EXPECT_THROW(OfflineDiarizerManager{c}, VorentaError) << k.field;
    }
    // Bounds that only touch are fine: exactly one speaker, a threshold at an end.
    OfflineDiarizerConfig edge;
    // Closed bounds are accepted: equal minimum and maximum, onset 1, offset 0 and step fraction 1
    // all lie inside the ranges.
    edge.clustering.minSpeakers = edge.clustering.maxSpeakers = 1;
    edge.segmentation.onset = 1;
    edge.segmentation.offset = 0;
    edge.segmentation.stepFraction = 1;
    EXPECT_NO_THROW(edge.validate());

    struct TimelineCase {
        const char* field;
        std::function<void(TimelineConfig&)> spoil;
    } timeline[] = {
        {"numSpeakers", [](auto& c) { c.numSpeakers = -2; }},
        {"frameDuration", [nan](auto& c) { c.frameDuration = nan; }},
        {"onset", [](auto& c) { c.onset = -0.5; }},
        {"offsetPadding", [](auto& c) { c.offsetPadding = -0.08; }},
        {"minDurationOn", [](auto& c) { c.minDurationOn = -1; }},
        {"maxStoredFrames", [](auto& c) { c.maxStoredFrames = -1; }},
    };
    // The description must begin, at position 0, with the fixed settings message, followed by the
    // field name and " (". The constructor with default engine parameters must throw as well.
    for (const auto& k : timeline) {
        TimelineConfig c;
        k.spoil(c);
        try {
            c.validate();
            ADD_FAILURE() << "accepted a bad " << k.field;
        } catch (const VorentaError& e) {
            EXPECT_EQ(e.description().find(std::string("話者分離の設定が正しくありません: ") +
                                           k.field + " ("),
                      0u)
                << e.description();
        }
        EXPECT_THROW(OnlineDiarizer(c, EngineParameters{}), VorentaError) << k.field;
    }
}

}  // namespace
}  // namespace vorenta::diarization
