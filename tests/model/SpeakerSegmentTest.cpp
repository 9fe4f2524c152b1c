/*
 * Checks SpeakerSegment equality and hashing, the stub diarization and transcription services, and
 * how MediaTime rounds seconds onto a 600-per-second grid. The equality test changes one field at
 * a time on a copy of a shared sample row and expects each change to break equality. The float
 * tests pin down NaN as unequal to itself, and positive and negative zero as equal with equal
 * hashes.
 */
#include "model/SpeakerSegment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/DiarizationService.h"
#include "model/TranscriptionService.h"
#include "platform/Uuid.h"

namespace vorenta {
namespace {

SpeakerSegment sampleRow() {
    // make() supplies a fresh id, which the first test checks with isUuid.
    SpeakerSegment s = SpeakerSegment::make();
    s.speakerID = "Person 1";
    s.speakerDisplayName = "佐藤";
    s.detectLanguage = "ja";
    s.startTime = 1.0;
    s.endTime = 2.5;
    s.text = "こんにちは。";
    s.rawText = "こんにちは。";
    s.embedding = {0.1f, 0.2f};
    s.wordTimings = {{"こん", 1.0, 1.5}, {"にちは", 1.5, 2.5}};
    return s;
}

TEST(SpeakerSegmentTest, EqualityCoversEveryField) {
    const SpeakerSegment base = sampleRow();
    EXPECT_TRUE(isUuid(base.id));
    EXPECT_EQ(base, base);
    // A copy must hash the same as the original.
    EXPECT_EQ(hashValue(base), hashValue(SpeakerSegment(base)));
    // Each change lambda alters exactly one field, so if == ignored a field, the matching case
    // would still compare equal and fail.
    struct Case {
        const char* name;
        void (*change)(SpeakerSegment&);
    } cases[] = {
        {"id", [](SpeakerSegment& s) { s.id = makeUuid(); }},
        {"speakerID", [](SpeakerSegment& s) { s.speakerID = "Person 2"; }},
        {"name", [](SpeakerSegment& s) { s.speakerDisplayName = "鈴木"; }},
        {"language", [](SpeakerSegment& s) { s.detectLanguage = "en"; }},
        {"start", [](SpeakerSegment& s) { s.startTime = 1.25; }},
        {"end", [](SpeakerSegment& s) { s.endTime = 3; }},
        {"text", [](SpeakerSegment& s) { s.text = "x"; }},
        {"rawText", [](SpeakerSegment& s) { s.rawText = "x"; }},
        {"embedding", [](SpeakerSegment& s) { s.embedding.push_back(0); }},
        {"confidence", [](SpeakerSegment& s) { s.confidence = 0.5f; }},
        {"split", [](SpeakerSegment& s) { s.split = true; }},
        {"manual", [](SpeakerSegment& s) { s.isSpeakerManuallyEdited = true; }},
        {"words", [](SpeakerSegment& s) { s.wordTimings[1].end = 2.6; }},
    };
    for (const auto& c : cases) {
        SpeakerSegment other = base;
        c.change(other);
        EXPECT_NE(base, other) << c.name;
    }
}

TEST(SpeakerSegmentTest, NanIsUnequalAndSignedZeroHashesAlike) {
    SpeakerSegment a = sampleRow();
    a.embedding = {NAN};
    // Floats are compared by value here, so a NaN embedding makes the row unequal to itself,
    // unlike the bitwise comparison used for documents.
    EXPECT_NE(a, a);
    SpeakerSegment b = sampleRow();
    b.startTime = 0.0;
    SpeakerSegment c = b;
    c.startTime = -0.0;
    EXPECT_EQ(b, c);
    // Because 0.0 == -0.0, both must also hash alike to keep hashing consistent with equality.
    EXPECT_EQ(hashValue(b), hashValue(c));
}

TEST(PlaceholderServicesTest, CannedResults) {
    StubDiarizationService d;
    // A path that does not exist still yields the single canned turn.
    auto turns = d.diarize("/nonexistent.m4a");
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].speakerID, "spkA");
    EXPECT_EQ(turns[0].embedding, std::vector<float>(8, 0.1f));
    EXPECT_EQ(turns[0].timeRange.startSeconds(), 0.0);
    EXPECT_EQ(turns[0].timeRange.durationSeconds(), 30.0);
    EXPECT_EQ(turns[0].timeRange.duration.timescale, 600);
    EXPECT_TRUE(d.extractEmbedding(std::vector<float>(16000, 0.5f)).empty());
    EXPECT_TRUE(isPlaceholder(static_cast<DiarizationService&>(d)));

    StubTranscriptionService t;
    // Empty input still returns the canned result: no segments and language "ja".
    auto r = t.transcribe({}, MediaTimeRange{}, true, "", 16000);
    EXPECT_TRUE(r.segments.empty());
    EXPECT_EQ(r.language, "ja");
    EXPECT_FALSE(t.usesWhisperEngine());
    EXPECT_TRUE(isPlaceholder(static_cast<TranscriptionService&>(t)));
}

TEST(MediaTimeTest, SecondsRoundToTheNearestSixHundredth) {
    struct Case {
        double seconds;
        int64_t value;
    } cases[] = {{0, 0}, {1, 600}, {0.0008, 0}, {0.0009, 1}, {59.999, 35999}, {2400.0, 1440000}};
    for (auto c : cases) EXPECT_EQ(MediaTime::fromSeconds(c.seconds).value, c.value) << c.seconds;
    // Equality compares instants, not raw value and timescale: 1200/600 and 2/1 are both 2
    // seconds.
    EXPECT_EQ(MediaTime(1200, 600), MediaTime(2, 1));
    EXPECT_TRUE(MediaTime(599, 600) < MediaTime(1, 1));
    auto r = MediaTimeRange::fromSeconds(1200, 1260);
    EXPECT_DOUBLE_EQ(r.endSeconds(), 2460);
    // The end is taken on the grid before it becomes seconds: exactly 462/600, not one step short.
    EXPECT_EQ(MediaTimeRange({440, 600}, {22, 600}).endSeconds(), 462.0 / 600.0);
    // Mixed timescales add exactly: 1/2 + 1/3 = 5/6.
    EXPECT_EQ(MediaTimeRange({1, 2}, {1, 3}).end(), MediaTime(5, 6));
}

}  // namespace
}  // namespace vorenta
