/*
 * Checks the speaker re-evaluation helpers: choosing major speakers, matching a voice to a major
 * or registered speaker, reassigning rows from fresh embeddings, and choosing which audio file to
 * read. StartTimeAudio and Voices work as a pair. Decoding a row yields one sample equal to the
 * row's start time, and the fake diarizer's embedding callback looks that sample up in byStart, so
 * each test sets every row's fresh voice by its start. StartTimeAudio also records every start it
 * decodes, which shows which rows were skipped.
 */
#include <gtest/gtest.h>

#include <map>

#include "RunFakes.h"
#include "Sandbox.h"
#include "core/SpeakerReevaluation.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

// Decoding gives one "sample", the row's start; the embedder maps it to a crafted voice.
class StartTimeAudio final : public RunAudio {
public:
    // Starts of every decode request in call order, including requests that then fail, so a test
    // can compare it with the rows it expected to be re-embedded.
    std::vector<double> decoded;
    std::filesystem::path prepareAudio(const std::filesystem::path& f, bool,
                                       const MediaProgress&) override {
        return f;
    }
    double durationSeconds(const std::filesystem::path&) override { return 0; }
    ChunkExport exportChunk(const std::filesystem::path&, const MediaTimeRange&, int) override {
        return {};
    }
    std::vector<float> decodeMonoPCM(const std::filesystem::path&, const MediaTimeRange& r,
                                     int) override {
        // The start is recorded before the throw below, so a failing row at 1000 s still appears
        // in decoded.
        decoded.push_back(r.startSeconds());
        // Any range starting at 1000 s or later fails as a decode error, which lets a test check
        // what happens to a row whose audio cannot be read.
        if (r.startSeconds() >= 1000) throw VorentaError("AudioDecode", -3, "デコード失敗");
        // The single sample is the start itself. For example, a row from 20 s to 22 s yields
        // {20.0f}, which Voices then maps to a voice.
        return {static_cast<float>(r.startSeconds())};
    }
    std::optional<std::filesystem::path> playbackFile() override { return std::nullopt; }
};

// Only the embedding callback matters here, because the turn callback returns no turns. The lambda
// captures this, so it reads the byStart of the Voices it was built in.
struct Voices {
    std::map<float, Embedding> byStart;
    std::shared_ptr<test::EngineLog> log = std::make_shared<test::EngineLog>();
    test::FakeDiarizer diarizer{log, [](int) { return std::vector<DiarizedTurn>{}; },
                                [this](const std::vector<float>& s) {
                                    // The lookup is exact because the sample is the start cast to
                                    // float, and the map keys are written as the same floats. A
                                    // start missing from the map gives an empty Embedding.
                                    auto it = byStart.find(s.at(0));
                                    return it == byStart.end() ? Embedding{} : it->second;
                                }};
};

// speakerID and speakerDisplayName both get the given name. Confidence starts at 0.3 so tests can
// tell whether reassignment recomputed it.
SpeakerSegment row(const std::string& speaker, double start, double end, Embedding e) {
    SpeakerSegment r = SpeakerSegment::make();
    r.speakerID = r.speakerDisplayName = speaker;
    r.startTime = start;
    r.endTime = end;
    r.embedding = std::move(e);
    r.confidence = 0.3f;
    return r;
}

const Embedding kA = {1, 0, 0, 0};
const Embedding kB = {0, 0, 1, 0};

TEST(SpeakerReevaluationTest, MajorSpeakersHoldAFifthOfTheTimeAndAVoice) {
    // The total time is 120 s. A holds 60 s and B 30 s, both with voices; C holds 9 s, and D holds
    // 21 s without an embedding.
    const auto majors = majorSpeakers(
        {row("A", 0, 60, kA), row("B", 60, 90, kB), row("C", 90, 99, kB), row("D", 99, 120, {})});
    ASSERT_EQ(majors.size(), 2u);  // C has 7.5 %, D (17.5 %) no embedding
    EXPECT_TRUE(majors.count("A") && majors.count("B"));
    // A single zero-length row makes the total time zero, and no speaker qualifies.
    EXPECT_TRUE(majorSpeakers({row("A", 5, 5, kA)}).empty());
    // Someone below the share is never the target of a move to a major speaker.
    EXPECT_FALSE(
        bestMajorSpeaker(kB, "A", majorSpeakers({row("A", 0, 90, kA), row("C", 90, 99, kB)})));
    // A is excluded as the row's own speaker. B's only row carries kB, so the query matches it
    // exactly and the score is 1.
    const auto m = bestMajorSpeaker(kB, "A", majors);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, "B");
    EXPECT_FLOAT_EQ(m->score, 1.0f);
}

TEST(SpeakerReevaluationTest, ManualRowsStayAndANegativeOwnSimilarityGivesZero) {
    Voices v;
    // The row at 20 s gets a voice pointing almost opposite to kA, so its cosine with A's voice is
    // negative.
    v.byStart = {{0.f, kA}, {10.f, kA}, {20.f, {-1, 0.1f, 0, 0}}, {22.f, kB}};
    // The row at 30 s lasts 0.25 s and the row at 1000 s fails to decode, so both keep kA.
    std::vector<SpeakerSegment> rows = {row("A", 0, 10, kA),     row("A", 10, 20, kA),
                                        row("A", 20, 22, kA),    row("B", 22, 30, kB),
                                        row("A", 30, 30.25, kA), row("A", 1000, 1002, kA)};
    rows[3].isSpeakerManuallyEdited = true;
    const auto manual = rows[3];
    StartTimeAudio audio;
    std::atomic<bool> cancel{false};
    reassignSpeakers(rows, "audio.m4a", {true, {}, {}, cancel}, audio, v.diarizer);

    EXPECT_EQ(rows[3], manual);  // speaker, embedding and confidence as they were
    EXPECT_EQ(audio.decoded, (std::vector<double>{0, 10, 20, 1000}));  // not manual, not 0.25 s
    EXPECT_EQ(rows[2].speakerID, "A");
    // The row stays with A and takes its fresh voice, but because its similarity to A's voice is
    // negative, the stored confidence is zero.
    EXPECT_EQ(rows[2].embedding, (Embedding{-1, 0.1f, 0, 0}));
    EXPECT_EQ(rows[2].confidence, 0.0f);
    // A's mean is taken over all five A rows after re-embedding: the rows at 0 s and 10 s regain
    // kA, the 0.25 s and undecodable rows keep kA, and the row at 20 s brings its near-opposite
    // voice.
    EXPECT_FLOAT_EQ(rows[0].confidence,
                    cosineSimilarity(kA, meanEmbedding({kA, kA, rows[2].embedding, kA, kA}, 4)));
    // The row that could not be decoded keeps its embedding.
    EXPECT_EQ(rows[5].embedding, kA);
}

TEST(SpeakerReevaluationTest, RowsUnderPointEightSecondsMatchRegisteredSpeakersByPlainCosine) {
    // Three registered voices close to each other: by the normalised rule none stands out, by
    // plain cosine the first is at 0.8.
    const Embedding fresh = {1, 0, 0, 0};
    // Against fresh, P1 scores 0.8 by plain cosine, with P2 and P3 at about 0.79 and 0.78.
    const std::vector<SpeakerProfile> profiles = {{"P1", "一郎", {0.8f, 0.6f, 0, 0}},
                                                  {"P2", "二郎", {0.79f, 0.613f, 0, 0}},
                                                  {"P3", "三郎", {0.78f, 0.626f, 0, 0}}};
    struct Case {
        double duration;
        std::string speaker;
        float confidence;
        Embedding embedding;
    } cases[] = {
        {0.5, "P1", cosineSimilarity(fresh, profiles[0].embedding), fresh},
        {1.0, "T", 1.0f, fresh},  // normalised rule: no match; own mean gives 1
        {0.25, "T", 1.0f, kB},    // too short to re-embed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        Voices v;
        // S's two rows keep kB, and T's row at 20 s gets fresh, the vector closest to P1.
        v.byStart = {{0.f, kB}, {10.f, kB}, {20.f, fresh}};
        // Only T's duration changes between cases. 0.5 s is under 0.8 s, 1.0 s is above it, and
        // 0.25 s is short enough to be skipped.
        std::vector<SpeakerSegment> rows = {row("S", 0, 10, kB), row("S", 10, 20, kB),
                                            row("T", 20, 20 + c.duration, kB)};
        StartTimeAudio audio;
        std::atomic<bool> cancel{false};
        reassignSpeakers(rows, "a.m4a", {true, profiles, {}, cancel}, audio, v.diarizer);
        EXPECT_EQ(rows[2].speakerID, c.speaker);
        EXPECT_FLOAT_EQ(rows[2].confidence, c.confidence);
        EXPECT_EQ(rows[2].embedding, c.embedding);
    }
    // The duration decides the rule. At 1.0 s no profile is chosen, while at 0.79 s the
    // plain-cosine rule picks P1.
    EXPECT_FALSE(bestRegisteredSpeaker(fresh, "T", 1.0, profiles, {}));
    EXPECT_EQ(bestRegisteredSpeaker(fresh, "T", 0.79, profiles, {})->id, "P1");
    EXPECT_FALSE(bestRegisteredSpeaker(fresh, "P1", 0.5, {profiles[0]}, {}));  // never itself
}

TEST(SpeakerReevaluationTest, MajorSpeakerRowStaysAboveTheOwnThresholdAndMovesBelowIt) {
    // M is registered, so its rows keep the confidence the decision gave them.
    const float at085 = 0.85f, at06 = 0.6f;
    // Builds a unit vector whose cosine with kA is c. For example, 0.6 gives {0.6, 0.8, 0, 0},
    // whose cosine with R's {0, 1, 0, 0} is 0.8, and 0.85 gives about {0.85, 0.53, 0, 0}.
    auto voiceAt = [](float c) { return Embedding{c, std::sqrt(1 - c * c), 0, 0}; };
    struct Case {
        float own;
        std::string speaker;
        float confidence;
    } cases[] = {{at085, "M", cosineSimilarity(voiceAt(at085), kA)},
                 {at06, "R", cosineSimilarity(voiceAt(at06), {0, 1, 0, 0})}};
    // At 0.85 the row stays with M, with confidence equal to its cosine to kA, 0.85. At 0.6 it
    // moves to R with confidence 0.8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        Voices v;
        v.byStart = {{0.f, kA}, {10.f, kA}, {20.f, voiceAt(c.own)}};
        // R sits at 0.8 to the 0.6 voice and below 0.75 to the 0.85 one.
        const std::vector<SpeakerProfile> profiles = {{"M", "M", kA}, {"R", "R", {0, 1, 0, 0}}};
        // The third row lasts 0.7 s, which is under 0.8 s, and it is the row whose fresh voice
        // varies.
        std::vector<SpeakerSegment> rows = {row("M", 0, 10, kA), row("M", 10, 20, kA),
                                            row("M", 20, 20.7, kA)};
        StartTimeAudio audio;
        std::atomic<bool> cancel{false};
        reassignSpeakers(rows, "a.m4a", {true, profiles, {}, cancel}, audio, v.diarizer);
        EXPECT_EQ(rows[2].speakerID, c.speaker);
        EXPECT_FLOAT_EQ(rows[2].confidence, c.confidence);
    }
}

TEST(SpeakerReevaluationTest, CancelledBeforeStartChangesNothing) {
    Voices v;
    v.byStart = {{0.f, kB}};
    std::vector<SpeakerSegment> rows = {row("A", 0, 10, kA)};
    const auto before = rows;
    StartTimeAudio audio;
    // The flag is already set before the call, so reassignSpeakers must return without decoding
    // anything or touching a row.
    std::atomic<bool> cancel{true};
    reassignSpeakers(rows, "a.m4a", {true, {}, {}, cancel}, audio, v.diarizer);
    EXPECT_EQ(rows, before);
    EXPECT_TRUE(audio.decoded.empty());
}

TEST(SpeakerReevaluationTest, AudioFileFallsBackToThePlaybackCopy) {
    test::Sandbox box;
    const auto present = box.root() / "present.m4a";
    const auto playback = box.root() / "playback.m4a";
    test::writeText(present, "x");
    test::writeText(playback, "x");
    const auto gone = box.root() / "gone.m4a";
    // The chosen file wins when it exists. Otherwise the playback copy is used if it exists. When
    // neither exists, or no copy is given, the chosen path comes back unchanged.
    EXPECT_EQ(resolveAudioURL(present, playback), present);
    EXPECT_EQ(resolveAudioURL(gone, playback), playback);
    EXPECT_EQ(resolveAudioURL(gone, box.root() / "nothing.m4a"), gone);
    EXPECT_EQ(resolveAudioURL(gone, std::nullopt), gone);
}

}  // namespace
}  // namespace vorenta
