// The ggml reader, the vocabulary and the front end on the real tiny vocabulary file, and the
// load errors of bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RunProcess.h"
#include "Sandbox.h"
#include "WhisperTestSupport.h"
#include "engines/whisper/LogMelFrontEnd.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {
namespace {

// The vocabulary-only file under the source tree: it carries the header, mel filters and token
// list but no tensors (see the empty tensors() check), so it serves the reader and front end
// without a network.
std::filesystem::path vocabFile() {
    return vorenta::test::sourceDir() / "tests/engines/whisper/data/ggml-vocab-tiny.bin";
}

TEST(WhisperModelFileTest, ReadsTheTinyVocabularyFile) {
    const auto f = GgmlModelFile::open(vocabFile());
    const auto& h = f->hyper();
    EXPECT_EQ(h.nVocab, 51865);
    EXPECT_EQ(h.nAudioCtx, 1500);
    EXPECT_EQ(h.nAudioState, 384);
    EXPECT_EQ(h.nTextLayer, 4);
    EXPECT_EQ(f->melCount(), 80);
    EXPECT_EQ(f->melFftBins(), 201);
    // The stored list is shorter than nVocab (50257 against 51865); the ids above it are special
    // tokens that WhisperVocabulary places by index on its own, as the next test shows with an
    // empty list.
    EXPECT_EQ(f->vocabulary().size(), 50257u);
    EXPECT_TRUE(f->tensors().empty());

    const WhisperVocabulary v(h.nVocab, f->vocabulary());
    struct Case {
        TokenId id;
        std::string text;
    } known[] = {{0, "!"}, {220, " "}, {27311, "日本"}, {50256, ""}};
    // Id 50256 is the last stored entry and reads as empty bytes here.
    for (const auto& c : known) EXPECT_EQ(v.tokenBytes(c.id), c.text) << c.id;
    // decodeText drops the special and timestamp tokens, so only 27311, 220 and 0 remain: "日本" + "
    // " + "!".
    EXPECT_EQ(v.decodeText({v.startOfTranscript(), 27311, 220, 0, v.timestampBegin() + 50}),
              "日本 !");
    // Timestamps are rendered in steps of 0.02 s from timestampBegin(): +0 gives 0.00 and +50
    // gives 50 × 0.02 = 1.00.
    EXPECT_EQ(v.decodeWithSpecials({v.timestampBegin(), 27311, v.timestampBegin() + 50}),
              "<|0.00|>日本<|1.00|>");
}

// Special ids follow from the vocabulary size alone. The size 51866 adds "yue", which pushes
// transcribe and every later id up by one against 51865.
TEST(WhisperModelFileTest, SpecialTokensArePlacedByIndexForEveryVocabularySize) {
    struct Case {
        int32_t size;
        TokenId eot, sot, transcribe, noSpeech, noTimestamps, timestampBegin;
        bool hasYue;
    } cases[] = {
        {51864, 50256, 50257, 50358, 50361, 50362, 50363, false},
        {51865, 50257, 50258, 50359, 50362, 50363, 50364, false},
        {51866, 50257, 50258, 50360, 50363, 50364, 50365, true},
    };
    for (const auto& c : cases) {
        const WhisperVocabulary v(c.size, {});
        EXPECT_EQ(v.endOfText(), c.eot) << c.size;
        EXPECT_EQ(v.startOfTranscript(), c.sot) << c.size;
        EXPECT_EQ(v.transcribe(), c.transcribe) << c.size;
        EXPECT_EQ(v.noSpeech(), c.noSpeech) << c.size;
        EXPECT_EQ(v.noTimestamps(), c.noTimestamps) << c.size;
        EXPECT_EQ(v.timestampBegin(), c.timestampBegin) << c.size;
        // Timestamps span 1500 steps of 0.02 s (30 s) and end on the last id: for 51865, 50364 +
        // 1500 = 51864.
        EXPECT_EQ(v.timestampBegin() + 1500, c.size - 1) << "30.00 s is the last token";
        EXPECT_EQ(v.languageToken("yue").has_value(), c.hasYue) << c.size;
        EXPECT_EQ(v.tokenBytes(c.size - 1), "<|30.00|>");
    }
    const WhisperVocabulary multi(51865, {});
    EXPECT_EQ(multi.languageToken("en"), 50259);
    // Language tokens count up from "en" at sot + 1: "ja" is 7 past 50259, and "su" at 50357 is 98
    // past it.
    EXPECT_EQ(multi.languageToken("ja"), 50266);
    EXPECT_EQ(multi.languageCode(50266), "ja");
    EXPECT_EQ(multi.languageToken("su"), 50357);  // the 99th language, just before translate
    const WhisperVocabulary englishOnly(51864, {});
    // The 51864 vocabulary puts "en" straight after its sot (50257) and has no other language.
    EXPECT_EQ(englishOnly.languageToken("en"), 50258);
    EXPECT_FALSE(englishOnly.languageToken("ja"));
}

// incompleteUtf8Tail returns how many trailing bytes belong to a character still missing bytes,
// and 0 when the text ends on a whole character; a complete ASCII prefix adds nothing.
TEST(WhisperModelFileTest, IncompleteCharactersWaitForTheirLastByte) {
    const std::string ni = "日";  // e6 97 a5
    EXPECT_EQ(incompleteUtf8Tail(ni.substr(0, 1)), 1u);
    EXPECT_EQ(incompleteUtf8Tail(ni.substr(0, 2)), 2u);
    EXPECT_EQ(incompleteUtf8Tail(ni), 0u);
    EXPECT_EQ(incompleteUtf8Tail("a" + ni.substr(0, 2)), 2u);
    EXPECT_EQ(incompleteUtf8Tail("abc"), 0u);
}

TEST(WhisperModelFileTest, A440HzTonePeaksInTheBandOf440Hz) {
    const auto f = GgmlModelFile::open(vocabFile());
    std::vector<float> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / 16000.0));
    const LogMel mel = logMelSpectrogram(tone, f->melFilters(), f->melCount());
    // 16000 samples give 100 content frames, that is 160 samples per frame, and 3100 − 100 = 3000
    // frames of padding follow.
    EXPECT_EQ(mel.contentFrames, 100);
    EXPECT_EQ(mel.frames, 3100);
    // The band whose filter weighs FFT bin 11 (440 Hz at 40 Hz per bin) the most.
    int expected = 0;
    // The filters are stored one row of 201 FFT bins per band, so band m's weight for bin 11 is at
    // m × 201 + 11.
    for (int m = 1; m < 80; ++m)
        if (f->melFilters()[static_cast<size_t>(m) * 201 + 11] >
            f->melFilters()[static_cast<size_t>(expected) * 201 + 11])
            expected = m;
    // Only inner frames 2 to 97 of the 100 content frames are summed, keeping away from the edges
    // of the tone.
    std::vector<double> energy(80, 0.0);
    for (int m = 0; m < 80; ++m)
        for (int64_t t = 2; t < 98; ++t)
            energy[static_cast<size_t>(m)] += mel.data[m * mel.frames + t];
    const auto peak = std::max_element(energy.begin(), energy.end()) - energy.begin();
    EXPECT_EQ(peak, expected);
    // The padding is silence: clamped to 8 below the peak, the floor of the scale.
    const float floor = *std::min_element(mel.data.begin(), mel.data.end());
    const float top = *std::max_element(mel.data.begin(), mel.data.end());
    // The 8-unit clamp shows as a spread of exactly 2.0, so the output scale divides it by 4.
    EXPECT_NEAR(top - floor, 2.0f, 1e-4f);
    // Frame 3000 lies past the 100 content frames, in the padding, so it sits on the floor.
    EXPECT_FLOAT_EQ(mel.data[5 * mel.frames + 3000], floor);
}

// Offsets inside a synthetic model file of the parts the bad-file cases damage.
std::string withInt(std::string bytes, size_t at, int32_t value) {
    // Writes the int in host byte order into the copy taken by value; at + 4 must lie inside
    // bytes.
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

// Each damaged file must fail at load with its own code, a description holding the case's words,
// and the phrase "Whisper モデル".
TEST(WhisperModelFileTest, BadFilesFailAtLoadWithAJapaneseMessage) {
    vorenta::test::Sandbox box;
    const auto dir = box.tmp();
    std::filesystem::create_directories(dir);
    // Loading the undamaged synthetic model first shows that every case below fails because of its
    // damage alone.
    const auto model = test::synthModel(dir, "good.bin", "--layers 1 --state 32 --heads 2");
    const std::string good = test::readBytes(model);
    const std::string vocab = test::readBytes(vocabFile());
    ASSERT_NO_THROW(WhisperEngine::load(model, 1));

    // The header of the first tensor follows the vocabulary; find it through its name.
    const std::string firstName = "encoder.positional_embedding";
    const size_t nameAt = good.find(firstName);
    ASSERT_NE(nameAt, std::string::npos);
    // The type field sits 2 × 4 + 4 = 12 bytes before the name, so writing 5 there changes only
    // the type.
    const size_t typeAt = nameAt - 2 * 4 - 4;  // n_dims 2: type, then two extents, then name
    const std::string mlp = "encoder.blocks.0.mlp.0.weight";
    const size_t mlpAt = good.find(mlp);
    ASSERT_NE(mlpAt, std::string::npos);
    std::string swapped = good;  // [32, 128] becomes [128, 32]: same size, wrong shape
    // The two int32 just before the name are the extents; swapping them keeps the byte count and
    // breaks the shape.
    std::memcpy(swapped.data() + mlpAt - 8, good.data() + mlpAt - 4, 4);
    std::memcpy(swapped.data() + mlpAt - 4, good.data() + mlpAt - 8, 4);
    std::string missing = good;
    // With one letter changed, no tensor carries the expected name any more, so it counts as
    // missing.
    missing[nameAt + 1] = 'X';  // "eXcoder.positional_embedding"

    // An empty file reports notGgml, not truncated, and the bare vocabulary file parses up to its
    // end and fails only for want of tensors.
    struct Case {
        const char* name;
        std::string bytes;
        WhisperErrorCode code;
        const char* words;  // part of the message
    } cases[] = {
        {"text file", "not a model at all\n", WhisperErrorCode::notGgml, "形式が正しくありません"},
        {"empty file", "", WhisperErrorCode::notGgml, "形式が正しくありません"},
        {"cut in the header", good.substr(0, 30), WhisperErrorCode::truncated,
         "途中で切れています"},
        {"cut in the filters", good.substr(0, 2000), WhisperErrorCode::truncated,
         "途中で切れています"},
        {"cut in the vocabulary", vocab.substr(0, vocab.size() - 3), WhisperErrorCode::truncated,
         "途中で切れています"},
        {"cut in a tensor", good.substr(0, good.size() - 10), WhisperErrorCode::truncated,
         "途中で切れています"},
        {"unknown tensor type", withInt(good, typeAt, 5), WhisperErrorCode::unknownTensorType,
         "未対応のテンソル型"},
        {"bad vocabulary size", withInt(good, 4, 40000), WhisperErrorCode::notGgml,
         "形式が正しくありません"},
        {"no tensors at all", vocab, WhisperErrorCode::missingTensor, "がありません"},
        {"missing tensor", missing, WhisperErrorCode::missingTensor,
         "テンソル encoder.positional_embedding がありません"},
        {"misshaped tensor", swapped, WhisperErrorCode::misshapedTensor,
         "encoder.blocks.0.mlp.0.weight の形が正しくありません"},
    };
    // Every case rewrites the same bad.bin; writeBytes truncates, so nothing is left from the
    // previous case.
    for (const auto& c : cases) {
        const auto p = dir / "bad.bin";
        test::writeBytes(p, c.bytes);
        try {
            WhisperEngine::load(p, 1);
            // Reaching this line means the damaged bytes were accepted.
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const WhisperError& e) {
            EXPECT_EQ(e.whisperCode(), c.code) << c.name << ": " << e.description();
            EXPECT_NE(e.description().find(c.words), std::string::npos)
                << c.name << ": " << e.description();
            EXPECT_NE(e.description().find("Whisper モデル"), std::string::npos) << c.name;
        }
    }
    // A path that was never written cannot be opened at all, so it is checked apart from the byte
    // cases.
    try {
        WhisperEngine::load(dir / "absent.bin", 1);
        ADD_FAILURE() << "a missing file loaded";
    } catch (const WhisperError& e) {
        EXPECT_EQ(e.whisperCode(), WhisperErrorCode::cannotOpen);
    }
}

// The engine over a real (random) network end to end: the decoding loop, windows and word
// timings (aligned by the network's attention) keep their invariants whatever the weights say,
// for the usual shape and for one not seen before (128 mel bins, 51866 tokens, fewer decoder
// than encoder layers).
TEST(WhisperModelFileTest, EngineRunsOverARandomModelKeepingTimesInOrder) {
    vorenta::test::Sandbox box;
    const auto dir = box.tmp();
    std::filesystem::create_directories(dir);
    for (const char* shape : {"--type q8_0 --text-ctx 16 --seed 3",
                              "--type q5_0 --layers 3 --text-layers 1 --mels 128 --vocab 51866 "
                              "--text-ctx 16 --seed 4"}) {
        SCOPED_TRACE(shape);
        // Each shape rewrites m.bin before its engine loads.
        const auto model = test::synthModel(dir, "m.bin", shape);
        auto engine = WhisperEngine::load(model, 2);
        std::vector<float> noise(16000);
        // A linear congruential generator mod 2^32: the top 24 bits over 2^24 fall in [0, 1), and
        // after − 0.5 and × 0.2 each sample lies within ±0.1.
        uint32_t seed = 7;
        for (float& s : noise) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<float>((seed >> 8) / 16777216.0 - 0.5) * 0.2f;
        }
        DecodingOptions o;
        // With detection on, transcribe must pick a language, and standalone detection on the same
        // samples must pick the same one.
        o.detectLanguage = true;
        const WhisperResult r = engine->transcribe(noise, o);
        EXPECT_FALSE(r.language.empty());
        EXPECT_EQ(engine->detectLanguage(noise).code, r.language);
        // lastWordEnd is never reset between segments, so words may not overlap across segment
        // bounds either; 1 s is the length of the 16000 samples, and 1e-9 allows for rounding.
        double lastStart = 0, lastWordEnd = 0;
        for (const auto& s : r.segments) {
            EXPECT_GE(s.start, lastStart);
            EXPECT_LE(s.start, s.end);
            EXPECT_LE(s.end, 1.0 + 1e-9);
            lastStart = s.start;
            for (const auto& w : s.words) {
                EXPECT_GE(w.start, s.start - 1e-9);
                EXPECT_LE(w.start, w.end);
                EXPECT_LE(w.end, s.end + 1e-9);
                EXPECT_GE(w.start, lastWordEnd - 1e-9);
                lastWordEnd = w.end;
            }
        }
    }
}

}  // namespace
}  // namespace vorenta::whisper
