/*
 * Checks NeuralDiarizationService on generated conversations with known turns and on small
 * hand-made inputs. The end-to-end tests build a service on a sandbox folder holding no models and
 * run both methods by switching diarizationMethod between calls. Each reference turn is matched to
 * the label covering most of it through dominantLabel. Audio comes from the shared fixture, built
 * once per program, and slice cuts parts of it at 16 kHz. The last tests call
 * clippedTimelineSegments and labelledTurns directly and check how the model folder is read.
 */
#include "engines/diarization/NeuralDiarizationService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "DiarizationTestFixture.h"
#include "Sandbox.h"
#include "model/SpeakerMatching.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

using diarization::SpeakerTimeline;
using diarization::TimelineSegment;

// Name used in traces; any method other than vbx is shown as lseend.
const char* methodName(DiarizationMethod m) {
    return m == DiarizationMethod::vbx ? "vbx" : "lseend";
}

// Converts seconds to sample indices at 16 kHz by truncation and clamps each to the length, so a
// range past the end gives fewer samples or none. For example, slice(x, 0.5, 0.75) is samples 8000
// to 11999.
std::vector<float> slice(const std::vector<float>& x, double from, double to) {
    const auto a = static_cast<size_t>(from * 16000), b = static_cast<size_t>(to * 16000);
    return {x.begin() + static_cast<long>(std::min(a, x.size())),
            x.begin() + static_cast<long>(std::min(b, x.size()))};
}

// The label covering most of [start, end) in the result.
std::string dominantLabel(const std::vector<DiarizedTurn>& turns, double start, double end) {
    // Each turn adds its overlap with [start, end) to its label, and only positive overlaps count.
    // The largest total wins. Because the comparison is strictly greater, a tie keeps the label
    // that comes first in map order. When nothing overlaps, the result is an empty string.
    std::map<std::string, double> cover;
    for (const auto& t : turns) {
        const double o =
            std::min(end, t.timeRange.endSeconds()) - std::max(start, t.timeRange.startSeconds());
        if (o > 0) cover[t.speakerID] += o;
    }
    std::string best;
    double bestCover = 0;
    for (const auto& [label, c] : cover)
        if (c > bestCover) {
            bestCover = c;
            best = label;
        }
    return best;
}

// All reference turns of one voice must be covered mostly by one label, and the two voices by
// different labels. kal, heard first, must be "Person 1". Turns must come sorted by start, each
// with an embedding.
TEST(NeuralDiarizationServiceTest, BothMethodsFindTheTwoVoicesAndTheirTurns) {
    const auto& conv = test::twoVoiceConversation();
    ASSERT_FALSE(conv.samples.empty());
    test::Sandbox box;
    NeuralDiarizationService service(box.data() / "no-models");
    for (auto method : {DiarizationMethod::vbx, DiarizationMethod::lseend}) {
        SCOPED_TRACE(methodName(method));
        service.diarizationMethod = method;
        const auto turns = service.diarize(conv.wav);
        ASSERT_FALSE(turns.empty());
        std::map<std::string, std::string> voiceOf;  // reference voice → label
        for (const auto& ref : conv.turns) {
            const std::string label = dominantLabel(turns, ref.start, ref.end);
            // emplace keeps the first label seen for a voice, so every later turn of that voice is
            // compared against it.
            auto [it, inserted] = voiceOf.emplace(ref.speaker, label);
            EXPECT_EQ(it->second, label) << ref.speaker << " at " << ref.start;
        }
        ASSERT_EQ(voiceOf.size(), 2u);
        EXPECT_NE(voiceOf["kal"], voiceOf["slt"]);
        EXPECT_EQ(voiceOf["kal"], "Person 1");  // first voice heard
        double lastStart = -1;
        for (const auto& t : turns) {
            EXPECT_TRUE(t.speakerID == "Person 1" || t.speakerID == "Person 2") << t.speakerID;
            EXPECT_FALSE(t.embedding.empty());
            EXPECT_GE(t.timeRange.startSeconds(), lastStart);  // sorted by start
            lastStart = t.timeRange.startSeconds();
        }
        // Every change of voice is found within half a second.
        for (size_t i = 1; i < conv.turns.size(); ++i) {
            const double change = conv.turns[i].start;
            bool found = false;
            for (const auto& t : turns)
                if (t.speakerID == voiceOf[conv.turns[i].speaker] &&
                    std::abs(t.timeRange.startSeconds() - change) <= 0.5)
                    found = true;
            EXPECT_TRUE(found) << "turn at " << change;
        }
    }
}

// Label consistency is checked as above, then two counts. voicesPerLabel shrinks below the number
// of voices when two voices share a label. labels counts every distinct label in the output, so an
// extra spurious speaker fails too.
TEST(NeuralDiarizationServiceTest, NoiseAndFourVoicesKeepEveryVoiceApart) {
    struct Case {
        const char* preset;
        size_t voices;
    };
    const Case cases[] = {{"test_two_noise", 2}, {"test_four", 4}};
    test::Sandbox box;
    NeuralDiarizationService service(box.data() / "no-models");
    for (const auto& c : cases) {
        const auto& conv = test::conversation(c.preset);
        ASSERT_FALSE(conv.samples.empty()) << c.preset;
        for (auto method : {DiarizationMethod::vbx, DiarizationMethod::lseend}) {
            SCOPED_TRACE(std::string(c.preset) + " " + methodName(method));
            service.diarizationMethod = method;
            const auto turns = service.diarize(conv.wav);
            std::map<std::string, std::string> voiceOf;  // reference voice → label
            for (const auto& ref : conv.turns) {
                const std::string label = dominantLabel(turns, ref.start, ref.end);
                auto [it, inserted] = voiceOf.emplace(ref.speaker, label);
                EXPECT_EQ(it->second, label) << ref.speaker << " at " << ref.start;
            }
            std::map<std::string, int> voicesPerLabel;
            for (const auto& [voice, label] : voiceOf) ++voicesPerLabel[label];
            EXPECT_EQ(voiceOf.size(), c.voices);
            EXPECT_EQ(voicesPerLabel.size(), c.voices) << "voices merged into one speaker";
            std::map<std::string, int> labels;
            for (const auto& t : turns) ++labels[t.speakerID];
            EXPECT_EQ(labels.size(), c.voices) << "speakers found";
        }
    }
}

// The first call sees turns 0 and 1, and the second sees turns 2 and 3 plus 0.3 s. Labels restart
// in each call, so Person 1 and Person 2 are matched across calls by order of first appearance.
// Means of the same voice must have a cosine of at least 0.75, and different voices below 0.6.
TEST(NeuralDiarizationServiceTest, EmbeddingsOfOneVoiceLinkAcrossCallsAndOthersDoNot) {
    const auto& conv = test::twoVoiceConversation();
    ASSERT_GE(conv.turns.size(), 4u);
    test::Sandbox box;
    NeuralDiarizationService service(box.data() / "no-models");
    // Two "chunks": the first two turns and the next two, diarized in separate calls.
    const double cut = conv.turns[2].start - 0.2;
    const auto first = service.diarizeSamples(slice(conv.samples, 0, cut));
    const auto second = service.diarizeSamples(slice(conv.samples, cut, conv.turns[3].end + 0.3));
    // Robust mean of the non-empty embeddings of one label; the asserts below require each mean to
    // be non-empty.
    auto meanOf = [](const std::vector<DiarizedTurn>& turns, const std::string& label) {
        std::vector<Embedding> e;
        for (const auto& t : turns)
            if (t.speakerID == label && !t.embedding.empty()) e.push_back(t.embedding);
        return robustMeanEmbedding(e);
    };
    // Both chunks start with kal, so Person 1 is kal in both calls.
    const auto kalA = meanOf(first, "Person 1"), sltA = meanOf(first, "Person 2");
    const auto kalB = meanOf(second, "Person 1"), sltB = meanOf(second, "Person 2");
    ASSERT_FALSE(kalA.empty());
    ASSERT_FALSE(kalB.empty());
    ASSERT_FALSE(sltA.empty());
    ASSERT_FALSE(sltB.empty());
    EXPECT_GE(cosineSimilarity(kalA, kalB), 0.75f);
    EXPECT_GE(cosineSimilarity(sltA, sltB), 0.75f);
    EXPECT_LT(cosineSimilarity(kalA, sltB), 0.6f);
    EXPECT_LT(cosineSimilarity(sltA, kalB), 0.6f);
}

TEST(NeuralDiarizationServiceTest, InputWithoutSpeechGivesNoSegmentsAndShortSpeechAtMostOne) {
    const auto& conv = test::twoVoiceConversation();
    test::Sandbox box;
    NeuralDiarizationService service(box.data() / "no-models");
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 1e-5f);
    std::vector<float> hiss(16000 * 5);
    for (float& v : hiss) v = noise(rng);
    const double mid = conv.turns[0].start + 1.0;
    struct Case {
        const char* name;
        std::vector<float> samples;
        size_t maxSegments;
    } cases[] = {
        {"empty", {}, 0},
        {"digital silence", std::vector<float>(16000 * 10, 0.0f), 0},
        {"near-silent hiss", hiss, 0},
        {"0.3 s of speech", slice(conv.samples, mid, mid + 0.3), 1},
    };
    for (auto method : {DiarizationMethod::vbx, DiarizationMethod::lseend})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(methodName(method)) + ": " + c.name);
            service.diarizationMethod = method;
            std::vector<DiarizedTurn> turns;
            EXPECT_NO_THROW(turns = service.diarizeSamples(c.samples));
            EXPECT_LE(turns.size(), c.maxSegments);
            // Any turn must end within the 0.3 s of input, allowing 1 ms.
            for (const auto& t : turns) EXPECT_LE(t.timeRange.endSeconds(), 0.3 + 1e-3);
        }
}

// A text file with an audio extension, and a path that does not exist, must both throw rather than
// return an empty result.
TEST(NeuralDiarizationServiceTest, AFileThatIsNotAudioThrows) {
    test::Sandbox box;
    NeuralDiarizationService service(box.data() / "no-models");
    const auto text = box.tmp() / "notes.m4a";
    test::writeText(text, "これは音声ではありません\n");
    EXPECT_THROW(service.diarize(text), VorentaError);
    EXPECT_THROW(service.diarize(box.tmp() / "missing.wav"), VorentaError);
}

// No embedding comes back for empty input or one second of zeros. The first reference turn's
// embedding must have a sum of squares of 1 within 1e-4, that is, unit L2 length.
TEST(NeuralDiarizationServiceTest, ExtractEmbeddingIsEmptyForSilenceAndUnitLengthForSpeech) {
    const auto& conv = test::twoVoiceConversation();
    test::Sandbox box;
    NeuralDiarizationService service(box.data() / "no-models");
    EXPECT_TRUE(service.extractEmbedding({}).empty());
    EXPECT_TRUE(service.extractEmbedding(std::vector<float>(16000, 0.0f)).empty());
    const auto e =
        service.extractEmbedding(slice(conv.samples, conv.turns[0].start, conv.turns[0].end));
    ASSERT_FALSE(e.empty());
    double n = 0;
    for (float v : e) n += v * v;
    EXPECT_NEAR(n, 1.0, 1e-4);
}

// Segments are in frames of 0.08 s, and 2.0 s is 25 frames, so each is clipped to [0, 25] before
// conversion to seconds. a's −3 to 5 becomes 0 to 0.4 s and 20 to 30 becomes 1.6 to 2.0 s. a's 26
// to 28 and b's −2 to −1 lie outside and are dropped.
TEST(NeuralDiarizationServiceTest, TimelineSegmentsAreClippedDroppedAndSortedByStart) {
    auto seg = [](double s, double e, const char* label) {
        return TimelineSegment{s, e, 0.08, label};
    };
    // Total 2.0 s = 25 frames.
    const std::vector<SpeakerTimeline> timeline{
        {"a", {seg(-3, 5, "a"), seg(20, 30, "a"), seg(26, 28, "a")}},
        {"b", {seg(2, 4, "b"), seg(-2, -1, "b"), seg(10, 12, "b")}},
        {"c", {seg(10, 11, "c")}},
    };
    const auto out = clippedTimelineSegments(timeline, 2.0);
    struct Expected {
        const char* label;
        double start, end;
    } expected[] = {
        {"a", 0.0, 0.4}, {"b", 0.16, 0.32}, {"b", 0.8, 0.96}, {"c", 0.8, 0.88}, {"a", 1.6, 2.0},
    };
    // Output is sorted by start. b's and c's segments both begin at 0.8 s, and the expected order
    // keeps b, which is listed first in the timeline.
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].label, expected[i].label) << i;
        EXPECT_NEAR(out[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(out[i].end, expected[i].end, 1e-9) << i;
    }
}

// embed returns the sample count it receives, so each embedding shows how many samples its turn
// got at 16 kHz. 0.5 to 0.75 s gives 4000 and 0 to 0.5 s gives 8000. 0.9 to 1.5 s is cut at the
// end of the second, giving 1600. The turns beyond the samples or shorter than one sample get an
// empty embedding without calling embed, hence three calls. Labels follow first appearance:
// speaker_3 is Person 1, speaker_0 Person 2, speaker_7 Person 3.
TEST(NeuralDiarizationServiceTest, TurnsAreLabelledByFirstAppearanceWithEmbeddingsOfTheirSamples) {
    const std::vector<float> samples(16000, 0.5f);  // 1 s
    std::vector<size_t> asked;
    auto embed = [&](const std::vector<float>& s) {
        asked.push_back(s.size());
        return std::vector<float>{static_cast<float>(s.size())};
    };
    const std::vector<EngineSegment> segments{
        {"speaker_3", 0.5, 0.75},    {"speaker_0", 0.0, 0.5},
        {"speaker_3", 0.9, 1.5},      // runs past the samples
        {"speaker_7", 1.2, 1.4},      // lies beyond them
        {"speaker_0", 0.1, 0.10004},  // shorter than one sample
    };
    const auto turns = labelledTurns(segments, samples, embed);
    ASSERT_EQ(turns.size(), 5u);
    const char* labels[] = {"Person 1", "Person 2", "Person 1", "Person 3", "Person 2"};
    const std::vector<std::vector<float>> embeddings{{4000}, {8000}, {1600}, {}, {}};
    for (size_t i = 0; i < turns.size(); ++i) {
        EXPECT_EQ(turns[i].speakerID, labels[i]) << i;
        EXPECT_EQ(turns[i].embedding, embeddings[i]) << i;
        // Times keep the segment's own values within 1/600 s, even where the samples were cut, as
        // for the 1.5 s end.
        EXPECT_NEAR(turns[i].timeRange.startSeconds(), segments[i].start, 1.0 / 600) << i;
        EXPECT_NEAR(turns[i].timeRange.endSeconds(), segments[i].end, 1.0 / 600) << i;
    }
    EXPECT_EQ(asked.size(), 3u);
    // Labels restart in every call.
    EXPECT_EQ(labelledTurns({segments[1]}, samples, embed)[0].speakerID, "Person 1");
}

// Each case uses its own folder. A valid file is read and the folder kept: absoluteFloorDb 10 puts
// the threshold above full scale, so nothing counts as speech. A file that is not JSON, or has a
// field of the wrong type, leaves no folder behind, and the defaults still find speech. Without a
// file, no folder exists afterwards.
TEST(NeuralDiarizationServiceTest, ModelFolderIsReadAndADamagedOneIsReplacedByDefaults) {
    const auto& conv = test::twoVoiceConversation();
    const auto speech = slice(conv.samples, 0, conv.turns[1].end);
    test::Sandbox box;
    struct Case {
        const char* name;
        const char* segmentation;  // content of segmentation.json, or nullptr
        bool folderKept;
        bool findsSpeech;
    } cases[] = {
        {"no folder", nullptr, false, true},
        // A level threshold above full scale: nothing is speech, so the file was used.
        {"valid parameters", R"({"absoluteFloorDb": 10})", true, false},
        {"not JSON", "{absoluteFloorDb", false, true},
        {"wrong type", R"({"absoluteFloorDb": "loud"})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = box.data() / "models" / c.name;
        // Index 0 is the segmentation file named in the Case comment; nullptr writes nothing.
        if (c.segmentation)
            test::writeText(folder / diarization::diarizationModelFileNames()[0], c.segmentation);
        NeuralDiarizationService service(folder);
        EXPECT_EQ(std::filesystem::exists(folder), c.folderKept);
        EXPECT_EQ(!service.diarizeSamples(speech).empty(), c.findsSpeech);
    }
}

}  // namespace
}  // namespace vorenta
