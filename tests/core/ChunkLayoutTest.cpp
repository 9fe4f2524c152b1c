/*
 * Checks the pure helpers that split a long recording into overlapping chunks and join their rows
 * again: chunk boundaries, handing rows over inside the overlap, folding blank rows into
 * neighbours, trimming, and estimating progress. It also covers merging diarized turns of one
 * speaker and picking the language of a run. Every test calls these functions directly on small
 * hand-built inputs, and the expected numbers follow from the rules each test states.
 */
#include <gtest/gtest.h>

#include "core/ChunkLayout.h"
#include "core/SpeakerTurns.h"
#include "platform/Graphemes.h"

namespace vorenta {
namespace {

// With L = minutes × 60, chunk k starts at k × L and ends at start + L + 60, clipped to the
// duration. For 2700 s at 20 minutes: starts 0, 1200, 2400; ends 1260, 2460, 2700. 1200 s gives
// one chunk, but 1200.5 s gives a second chunk from 1200. Zero duration gives none. Minutes of 0
// or below count as 1: 150 s gives 0–120, 60–150, 120–150.
TEST(ChunkLayoutTest, ChunksOverlapByAMinuteAndStopAtTheEnd) {
    struct Case {
        double duration;
        int minutes;
        std::vector<std::pair<double, double>> chunks;
    } cases[] =
        {
            {2700, 20, {{0, 1260}, {1200, 2460}, {2400, 2700}}},
            {1200, 20, {{0, 1200}}},  // exactly one chunk long: no second chunk of length 0
            {1200.5, 20, {{0, 1200.5}, {1200, 1200.5}}},
            {45, 3, {{0, 45}}},
            {0, 20, {}},
            {150, 0, {{0, 120}, {60, 150}, {120, 150}}},  // below one minute runs as one minute
            {150, -4, {{0, 120}, {60, 150}, {120, 150}}},
        };
    for (const auto& c : cases) {
        const auto got = chunkLayout(c.duration, chunkLengthSeconds(c.minutes));
        ASSERT_EQ(got.size(), c.chunks.size()) << c.duration << " @" << c.minutes;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].start, c.chunks[i].first);
            EXPECT_DOUBLE_EQ(got[i].end, c.chunks[i].second);
        }
    }
}

// Builds a row whose single word timing spans the whole row, so merges can be checked by counting
// and placing word timings.
SpeakerSegment row(double start, double end, std::string text, std::string speaker = "A") {
    SpeakerSegment r = SpeakerSegment::make();
    r.startTime = start;
    r.endTime = end;
    r.text = r.rawText = std::move(text);
    r.speakerID = r.speakerDisplayName = std::move(speaker);
    r.wordTimings = {{"w", start, end}};
    return r;
}

// Rows here already use absolute times. A chunk other than the last keeps a row only if it ends
// after lastEnd and at most 30 s past the next chunk's start. Chunk 0 keeps "edge", which ends at
// 1230 = 1200 + 30, and drops "late" at 1230.1. Chunk 1 drops "edge again", which ends at 1230,
// not after lastEnd. It keeps "late" and "own" (2430 = 2400 + 30) and drops 2430.5. The last chunk
// has no limit, so it takes 2430.5 and "end".
TEST(ChunkLayoutTest, OverlapJoinerHandsOverThirtySecondsIntoTheOverlap) {
    // L = 1200, three chunks starting at 0, 1200, 2400.
    OverlapJoiner j(1200, 3);
    std::vector<SpeakerSegment> all;
    std::vector<SpeakerSegment> c0 = {row(10, 20, "a"), row(1220, 1230, "edge"),
                                      row(1225, 1230.1, "late")};
    j.join(0, 0, c0, all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(j.lastEnd(), 1230);
    // The next chunk sees the same speech again: only rows ending after lastEnd are new.
    std::vector<SpeakerSegment> c1 = {row(1220, 1230, "edge again"), row(1225, 1230.1, "late"),
                                      row(2400, 2430, "own"), row(2420, 2430.5, "next chunk's")};
    j.join(1, 1200, c1, all);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].text, "late");
    EXPECT_EQ(all[3].text, "own");
    // The last chunk has no upper limit.
    std::vector<SpeakerSegment> c2 = {row(2420, 2430.5, "next chunk's"), row(2600, 2700, "end")};
    j.join(2, 2400, c2, all);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.back().text, "end");
}

TEST(ChunkLayoutTest, BlankRowsMergeIntoTheirNeighbour) {
    // A blank row extends the row before it; blank ones at the start wait for the first text.
    auto rows = mergeBlankRows({row(1, 2, " \t　"), row(2, 3, ""), row(4, 6, "hello", "B"),
                                row(6, 7, "\u3000"), row(8, 9, "bye")});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "hello");
    EXPECT_EQ(rows[0].speakerID, "B");
    EXPECT_DOUBLE_EQ(rows[0].startTime, 1);
    EXPECT_DOUBLE_EQ(rows[0].endTime, 7);
    ASSERT_EQ(rows[0].wordTimings.size(), 4u);
    EXPECT_DOUBLE_EQ(rows[0].wordTimings[0].start, 1);
    EXPECT_DOUBLE_EQ(rows[0].wordTimings[3].start, 6);
    EXPECT_FALSE(rows[0].id.empty());
    EXPECT_EQ(rows[1].text, "bye");

    // A line break is text: such a row stays.
    EXPECT_EQ(mergeBlankRows({row(0, 1, "\n"), row(1, 2, "x")}).size(), 2u);
    // Only blanks: one row over everything.
    auto blanks = mergeBlankRows({row(0, 1, ""), row(1, 5, " ")});
    ASSERT_EQ(blanks.size(), 1u);
    EXPECT_DOUBLE_EQ(blanks[0].endTime, 5);
}

// U+3000 and U+00A0 count as spaces here, but line breaks are kept at both ends.
TEST(ChunkLayoutTest, TrimRemovesSpaceSeparatorsAndTabsOnly) {
    EXPECT_EQ(graphemes::trimSpacesAndTabs("\t\u3000 a b\u00a0 "), "a b");
    EXPECT_EQ(graphemes::trimSpacesAndTabs("\nx\n"), "\nx\n");
    EXPECT_EQ(graphemes::trimSpacesAndTabs("  "), "");
}

// The fraction is done / total, capped at 1. Time remaining is elapsed × (1 − f) / f: at 25 of 100
// after 10 s, 10 × 0.75 / 0.25 = 30. With no elapsed time there is no estimate; 130 of 100 gives
// 1.0 and 0 seconds left.
TEST(ChunkLayoutTest, RemainingTimeComesFromTheElapsedShare) {
    EXPECT_FALSE(estimateProgress(0, 100, std::nullopt).secondsRemaining);
    const auto p = estimateProgress(25, 100, 10.0);
    EXPECT_DOUBLE_EQ(p.fraction, 0.25);
    EXPECT_DOUBLE_EQ(*p.secondsRemaining, 30.0);
    EXPECT_DOUBLE_EQ(estimateProgress(130, 100, 5.0).fraction, 1.0);
    EXPECT_DOUBLE_EQ(*estimateProgress(130, 100, 5.0).secondsRemaining, 0.0);
}

TEST(SpeakerTurnsTest, TurnsOfOneLabelMergeWithinTheGapAndSpanLimits) {
    const std::vector<DiarizedTurn> gap12 = {{"A", {1, 0}, MediaTimeRange::fromSeconds(0, 2)},
                                             {"A", {0, 1}, MediaTimeRange::fromSeconds(3.2, 2)}};
    auto whisper = mergeDiarizedTurns(gap12, kWhisperMergeGapSeconds);
    ASSERT_EQ(whisper.size(), 1u);
    EXPECT_DOUBLE_EQ(whisper[0].timeRange.endSeconds(), 5.2);
    EXPECT_EQ(whisper[0].embedding, (std::vector<float>{1, 0}));  // the first turn's
    EXPECT_EQ(whisper[0].originalItems.size(), 2u);
    EXPECT_EQ(mergeDiarizedTurns(gap12, kOtherMergeGapSeconds).size(), 2u);

    // 35 s of one label: the merge stops before the span passes 30 s.
    std::vector<DiarizedTurn> long_;
    for (int k = 0; k < 7; ++k) long_.push_back({"A", {}, MediaTimeRange::fromSeconds(k * 5.0, 5)});
    auto spans = mergeDiarizedTurns(long_, kWhisperMergeGapSeconds);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_DOUBLE_EQ(spans[0].timeRange.endSeconds(), 30);
    EXPECT_DOUBLE_EQ(spans[1].timeRange.startSeconds(), 30);

    // Another label in between, or overlap, decide as expected.
    auto mixed = mergeDiarizedTurns({{"A", {}, MediaTimeRange::fromSeconds(0, 2)},
                                     {"B", {}, MediaTimeRange::fromSeconds(2, 1)},
                                     {"A", {}, MediaTimeRange::fromSeconds(3, 1)},
                                     {"A", {}, MediaTimeRange::fromSeconds(3.5, 2)}},
                                    kOtherMergeGapSeconds);
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_DOUBLE_EQ(mixed[2].timeRange.endSeconds(), 5.5);

    std::atomic<bool> cancel{true};
    EXPECT_TRUE(mergeDiarizedTurns(gap12, kWhisperMergeGapSeconds, &cancel).empty());
}

// A fixed language code is used only when single-language mode is on and the language is not
// automatic; otherwise the code is empty and the language is detected.
TEST(SpeakerTurnsTest, RunLanguageFollowsTheSettings) {
    struct Case {
        TranscriptionLanguage language;
        bool single;
        std::string run;
        bool detect;
    } cases[] = {
        {TranscriptionLanguage::autoDetect, true, "", true},
        {TranscriptionLanguage::english, true, "en", false},
        {TranscriptionLanguage::english, false, "", true},  // fixed only in single-language mode
    };
    for (const auto& c : cases) {
        TranscriptionSettings s;
        s.transcriptionLanguage = c.language;
        s.singleLanguageTranscription = c.single;
        const auto r = initialRunLanguage(s);
        EXPECT_EQ(r.language, c.run);
        EXPECT_EQ(r.detect, c.detect);
    }
}

// Default settings mean automatic detection in single-language mode. Each vote is recorded without
// a decision, and a missing language adds no vote and leaves nothing in effect, so five votes
// remain.
TEST(SpeakerTurnsTest, VotesAfterTheFirstChunkAreOnlyRecorded) {
    TranscriptionSettings s;  // automatic, single language
    LanguageVote vote(s);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(vote.record("en", 1).decision, LanguageVote::Decision::none);
    EXPECT_EQ(vote.record("en", 1).decision, LanguageVote::Decision::none);
    EXPECT_TRUE(vote.detecting());
    EXPECT_EQ(vote.lastVote(), "en");
    // No detected language: nothing recorded, nothing in effect.
    EXPECT_EQ(vote.record(std::nullopt, 0).inEffect, "");
    EXPECT_EQ(vote.votes().size(), 5u);
}

}  // namespace
}  // namespace vorenta
