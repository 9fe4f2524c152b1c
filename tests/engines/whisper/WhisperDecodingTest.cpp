// The decoding rules over scripted logits: timestamp rules, segmentation and seeking, the window
// clip time, temperature fallback, the no-speech skip, language detection, sampling, word
// timings and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

#include "ScriptedWindowModel.h"
#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {
namespace {

using test::emit;
using test::ScriptedWindowModel;

const WhisperVocabulary& vocab() {
    static const WhisperVocabulary v = test::scriptedVocabulary();
    return v;
}
TokenId ts(double seconds) {
    return vocab().timestampBegin() + static_cast<TokenId>(std::lround(seconds / 0.02));
}
constexpr TokenId kHe = 256, kLlo = 257, kWorld = 258, kA = 300, kB = 301, kC = 302;

DecodingOptions english() {
    DecodingOptions o;
    o.language = "en";
    o.temperatureFallbackCount = 1;
    o.skipSpecialTokens = true;
    return o;
}

TEST(WhisperDecodingTest, TimestampRulesConstrainWhatIsSampled) {
    struct Case {
        const char* name;
        std::vector<TokenId> script;
        std::optional<double> maxInitial;
        std::vector<TokenId> expected;  // the first tokens decoded
    } cases[] = {
        // Text first is refused: the text opens with the likeliest allowed timestamp, 0.00.
        {"opens with a timestamp", {kA, kB, ts(1.0)}, {}, {ts(0.0), kB, ts(1.0)}},
        // A timestamp below the last one is refused; the timestamps' mass then forces the
        // smallest allowed one.
        {"never goes back", {ts(2.0), kA, ts(1.0)}, {}, {ts(2.0), kA, ts(2.02)}},
        // After text and a timestamp only a timestamp (not below it) or the end may follow;
        // one equal to it closes the pair.
        {"pair may close at its opening time",
         {ts(0.0), kA, ts(1.0), ts(1.0), kB, ts(2.0)},
         {},
         {ts(0.0), kA, ts(1.0), ts(1.0), kB, ts(2.0)}},
        // After a closed pair no third timestamp: text follows (the first text token, 0).
        {"no third timestamp",
         {ts(0.0), kA, ts(1.0), ts(1.0), ts(1.5)},
         {},
         {ts(0.0), kA, ts(1.0), ts(1.0), 0}},
        // After text and a timestamp, text is refused until the pair is complete.
        {"text waits for the closing timestamp",
         {ts(0.0), kA, ts(1.0), kB, ts(2.0)},
         {},
         {ts(0.0), kA, ts(1.0), ts(1.0)}},
        // Two timestamps cannot open the text.
        {"no pair at the start", {ts(1.0), ts(1.0), kA}, {}, {ts(1.0), 0, kA}},
        // A maximum initial timestamp caps the first one.
        {"maximum initial timestamp", {ts(5.0), kA, ts(6.0)}, 1.0, {ts(0.0), kA, ts(6.0)}},
    };
    for (const auto& c : cases) {
        ScriptedWindowModel m;
        m.decodeRow = emit(c.script);
        DecodingOptions o = english();
        o.maxInitialTimestamp = c.maxInitial;
        o.logProbThreshold.reset();  // the forced tokens have low probability by design
        o.firstTokenLogProbThreshold.reset();
        o.compressionRatioThreshold.reset();
        decodeAudio(m, 3000, o);  // 30 s: no timestamp here reaches the end of the audio
        // The sampled tokens of the first pass (what was fed back after the prefix).
        const auto& all = m.sampled.at(0);
        ASSERT_GE(all.size(), c.expected.size()) << c.name;
        EXPECT_EQ(std::vector<TokenId>(all.begin(), all.begin() + c.expected.size()), c.expected)
            << c.name;
    }
}

TEST(WhisperDecodingTest, SegmentsFollowTimestampPairsAndSeekingMovesToTheLastPair) {
    ScriptedWindowModel m;
    m.decodeRow = [](const ScriptedWindowModel::Step& s, std::vector<float>& row) {
        // Window 1 ends with a closed pair at 20 s, so the next window starts there; window 2
        // ends with a single timestamp and consumes the rest.
        if (s.seek == 0)
            emit({ts(0), kHe, kLlo, ts(5), ts(5), kWorld, ts(20), ts(20)})(s, row);
        else
            emit({ts(0), kA, ts(3)})(s, row);
    };
    const WhisperResult r = decodeAudio(m, 4500, english());
    EXPECT_EQ(m.windows, (std::vector<int64_t>{0, 2000}));
    ASSERT_EQ(r.segments.size(), 3u);
    struct Expect {
        double start, end;
        std::string text;
    } expected[] = {{0, 5, " hello"}, {5, 20, " world"}, {20, 23, " w300"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.segments[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(r.segments[i].end, expected[i].end, 1e-9) << i;
        EXPECT_EQ(r.segments[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(r.text, " hello world w300");
    // Words: " he"+"llo" is one word; it spans the whole first segment.
    ASSERT_EQ(r.segments[0].words.size(), 1u);
    EXPECT_EQ(r.segments[0].words[0].text, " hello");
    EXPECT_NEAR(r.segments[0].words[0].start, 0.0, 1e-9);
    EXPECT_NEAR(r.segments[0].words[0].end, 5.0, 1e-9);
    EXPECT_NEAR(r.segments[2].words.at(0).start, 20.0, 1e-9);
}

TEST(WhisperDecodingTest, TimesPastTheEndOfTheAudioAreKeptInsideIt) {
    // 5 s of audio: the closing 7.00 reaches past the end, so it is clamped and ends the window
    // (the pair after it is never decoded).
    ScriptedWindowModel m;
    m.decodeRow = emit({ts(4), kHe, ts(7), ts(7), kWorld, ts(9)});
    const WhisperResult r = decodeAudio(m, 500, english());
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_NEAR(r.segments[0].start, 4.0, 1e-9);
    EXPECT_NEAR(r.segments[0].end, 5.0, 1e-9);
    EXPECT_LE(r.segments[0].words.at(0).end, 5.0);
    EXPECT_EQ(m.sampled.at(0), (std::vector<TokenId>{ts(4), kHe}));  // 7.00 is never fed
}

TEST(WhisperDecodingTest, HowMuchOnePassDecodes) {
    // A model that never ends its text on its own after the given tokens.
    auto endless = [](std::vector<TokenId> head) {
        return [head](const ScriptedWindowModel::Step& s, std::vector<float>& row) {
            const TokenId t =
                s.step < static_cast<int>(head.size()) ? head[static_cast<size_t>(s.step)] : kA;
            row[static_cast<size_t>(t)] = 30;
        };
    };
    struct Case {
        const char* name;
        std::function<void(const ScriptedWindowModel::Step&, std::vector<float>&)> row;
        int64_t contentFrames;
        int sampleLength;
        float noSpeechLogit;
        size_t expectedSampled;  // tokens sampled in the first pass
        size_t expectedSegments;
    } cases[] = {
        // Half the 448-token context, not all the room left after the prefix.
        {"endless text stops at 224 tokens", endless({ts(0)}), 3000, 0, 0, 224, 1},
        {"an explicit sample length", endless({ts(0)}), 3000, 50, 0, 50, 1},
        // A timestamp at the end of 8 s of audio ends the window although more would follow.
        {"a timestamp at the end of the audio",
         endless({ts(0), kHe, ts(2), ts(2), kWorld, ts(8), ts(8), kB}), 800, 0, 0, 6, 2},
        {"a timestamp past the end of the audio", endless({ts(0), kHe, ts(9.5)}), 800, 0, 0, 3, 1},
        // Silence: an opening timestamp, one text token and a timestamp at the end of the audio
        // are all that is decoded; the window gives no text.
        {"silence", endless({ts(0), kB, ts(8)}), 800, 0, 40, 3, 0},
    };
    for (const auto& c : cases) {
        ScriptedWindowModel m;
        m.decodeRow = c.row;
        m.startRow = [&](int64_t, std::vector<float>& row) {
            row[static_cast<size_t>(vocab().noSpeech())] = c.noSpeechLogit;
        };
        DecodingOptions o = english();
        o.sampleLength = c.sampleLength;
        o.temperatureFallbackCount = 0;
        o.compressionRatioThreshold.reset();
        if (c.noSpeechLogit > 0) o.logProbThreshold = 1.0;  // every pass counts as poor
        const WhisperResult r = decodeAudio(m, c.contentFrames, o);
        ASSERT_FALSE(m.sampled.empty()) << c.name;
        EXPECT_EQ(m.sampled.at(0).size() + 1, c.expectedSampled) << c.name;
        EXPECT_EQ(r.segments.size(), c.expectedSegments) << c.name;
        EXPECT_EQ(m.windows.size(), 1u) << c.name;
        for (const auto& seg : r.segments) EXPECT_LE(seg.end, c.contentFrames * 0.01) << c.name;
    }
}

TEST(WhisperDecodingTest, SpecialTokensStayInTheTextUnlessSkipped) {
    ScriptedWindowModel m;
    m.decodeRow = emit({ts(0), kHe, kLlo, ts(1.5)});
    DecodingOptions o = english();
    o.skipSpecialTokens = false;
    EXPECT_EQ(decodeAudio(m, 3000, o).segments.at(0).text, "<|0.00|> hello<|1.50|>");
}

TEST(WhisperDecodingTest, WindowsAndTheClipTime) {
    struct Case {
        int64_t contentFrames;
        std::vector<int64_t> windows;
    } cases[] = {
        {80, {0}},          // shorter than the clip time but the only window: decoded
        {3050, {0}},        // a 0.5 s tail after a window is not decoded on its own
        {3200, {0, 3000}},  // a 2 s tail is
        {9000, {0, 3000, 6000}},
    };
    for (const auto& c : cases) {
        ScriptedWindowModel m;
        m.decodeRow = emit({ts(0), kA, ts(30)});  // single ending: the whole window is used
        decodeAudio(m, c.contentFrames, english());
        EXPECT_EQ(m.windows, c.windows) << c.contentFrames;
    }
}

std::vector<TokenId> repetitiveScript() {
    std::vector<TokenId> tokens{ts(0)};
    for (int i = 0; i < 60; ++i) tokens.push_back(kA);
    tokens.push_back(ts(10));
    return tokens;
}

TEST(WhisperDecodingTest, TemperatureFallback) {
    const std::vector<TokenId> repetitive = repetitiveScript();
    const std::vector<TokenId> good{ts(0), kHe, kLlo, kWorld, ts(2)};
    struct Case {
        const char* name;
        // decode row of pass 0; later passes emit `good`
        std::function<void(const ScriptedWindowModel::Step&, std::vector<float>&)> firstPass;
        int fallbacks;
        float noSpeechLogit;
        int expectedPasses;
        double expectedTemperature;
        size_t expectedSegments;
    } cases[] = {
        {"compression ratio above 2.4", emit(repetitive), 1, 0, 2, 0.2, 1},
        {"average log-probability below -1", emit(good, 2.0f), 1, 0, 2, 0.2, 1},
        {"first token log-probability below -1.5",
         [&](const ScriptedWindowModel::Step& s, std::vector<float>& row) {
             emit(good, s.step == 0 ? 5.0f : 30.0f)(s, row);
         },
         1, 0, 2, 0.2, 1},
        {"a good first pass", emit(good), 5, 0, 1, 0.0, 1},
        // Silence: a likely no-speech token and a poor pass need no fallback; the window is
        // skipped without text.
        {"no speech", emit(good, 2.0f), 5, 40, 1, 0.0, 0},
    };
    for (const auto& c : cases) {
        ScriptedWindowModel m;
        m.decodeRow = [&](const ScriptedWindowModel::Step& s, std::vector<float>& row) {
            if (s.pass == 0)
                c.firstPass(s, row);
            else
                emit(good)(s, row);
        };
        m.startRow = [&](int64_t, std::vector<float>& row) {
            row[static_cast<size_t>(vocab().noSpeech())] = c.noSpeechLogit;
        };
        DecodingOptions o = english();
        o.temperatureFallbackCount = c.fallbacks;
        const WhisperResult r = decodeAudio(m, 3000, o);
        EXPECT_EQ(m.passesInWindow, c.expectedPasses) << c.name;
        ASSERT_EQ(r.segments.size(), c.expectedSegments) << c.name;
        if (!r.segments.empty()) {
            EXPECT_NEAR(r.segments[0].temperature, c.expectedTemperature, 1e-9) << c.name;
            EXPECT_EQ(r.segments[0].text, " hello world") << c.name;
        }
    }
}

TEST(WhisperDecodingTest, WhenEveryTemperatureFailsTheLastPassIsKept) {
    for (int fallbacks : {1, 5}) {
        ScriptedWindowModel m;
        m.decodeRow = emit(repetitiveScript());  // fails at every temperature
        DecodingOptions o = english();
        o.temperatureFallbackCount = fallbacks;
        const WhisperResult r = decodeAudio(m, 3000, o);
        EXPECT_EQ(m.passesInWindow, fallbacks + 1);
        ASSERT_EQ(r.segments.size(), 1u);
        EXPECT_NEAR(r.segments[0].temperature, 0.2 * fallbacks, 1e-9);
    }
}

TEST(WhisperDecodingTest, SilentWindowIsSkippedAndTheNextOneKeepsItsTime) {
    ScriptedWindowModel m;
    m.startRow = [](int64_t seek, std::vector<float>& row) {
        if (seek == 0) row[static_cast<size_t>(vocab().noSpeech())] = 40;
    };
    m.decodeRow = [](const ScriptedWindowModel::Step& s, std::vector<float>& row) {
        emit({ts(0), kWorld, ts(2)}, s.seek == 0 ? 1.0f : 30.0f)(s, row);
    };
    const WhisperResult r = decodeAudio(m, 6000, english());
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_NEAR(r.segments[0].start, 30.0, 1e-9);
    EXPECT_NEAR(r.segments[0].end, 32.0, 1e-9);
}

TEST(WhisperDecodingTest, LanguageDetectionChoosesTheLikeliestLanguageToken) {
    ScriptedWindowModel m;
    m.startRow = [](int64_t, std::vector<float>& row) {
        row[static_cast<size_t>(*vocab().languageToken("ja"))] = 8;
        row[static_cast<size_t>(*vocab().languageToken("en"))] = 7;
        row[static_cast<size_t>(vocab().endOfText())] = 50;  // not a language: ignored
    };
    m.decodeRow = emit({ts(0), kA, ts(1)});
    DecodingOptions o;
    o.detectLanguage = true;
    o.language = "en";  // ignored while detecting
    const WhisperResult r = decodeAudio(m, 3000, o);
    EXPECT_EQ(r.language, "ja");
    EXPECT_GT(r.languageProbability, 0.5);
    EXPECT_LT(r.languageProbability, 1.0);
    ASSERT_FALSE(m.prefixes.empty());
    EXPECT_EQ(m.prefixes[0],
              (std::vector<TokenId>{vocab().startOfTranscript(), *vocab().languageToken("ja"),
                                    vocab().transcribe()}));

    // Without detection the given language is forced and no probability is reported.
    ScriptedWindowModel given;
    given.decodeRow = emit({ts(0), kA, ts(1)});
    DecodingOptions fixed;
    fixed.language = "de";
    const WhisperResult g = decodeAudio(given, 3000, fixed);
    EXPECT_EQ(g.language, "de");
    EXPECT_EQ(g.languageProbability, 0.0);
    EXPECT_EQ(given.prefixes.at(0).at(1), *vocab().languageToken("de"));

    fixed.language = "xx";
    try {
        decodeAudio(given, 3000, fixed);
        FAIL() << "an unknown language code was accepted";
    } catch (const WhisperError& e) {
        EXPECT_EQ(e.whisperCode(), WhisperErrorCode::badInput);
    }
}

TEST(WhisperDecodingTest, SamplingAboveZeroPicksAmongTheTopFiveAndRepeatsForTheSameSeed) {
    // Seven near-equal candidates: only the five best may be sampled.
    auto row = [](const ScriptedWindowModel::Step& s, std::vector<float>& r) {
        if (s.step == 0) {
            r[static_cast<size_t>(ts(0))] = 30;
        } else if (s.step == 40) {
            r[static_cast<size_t>(ts(1))] = 30;
        } else if (s.step > 40) {
            r[static_cast<size_t>(vocab().endOfText())] = 30;
        } else {
            for (TokenId t = kA; t < kA + 5; ++t) r[static_cast<size_t>(t)] = 10;
            r[static_cast<size_t>(kA + 5)] = 9.9f;
            r[static_cast<size_t>(kA + 6)] = 9.9f;
        }
    };
    auto run = [&](uint64_t seed) {
        ScriptedWindowModel m;
        m.decodeRow = row;
        DecodingOptions o = english();
        o.temperature = 1.0;
        o.temperatureFallbackCount = 0;
        o.compressionRatioThreshold.reset();
        o.seed = seed;
        return decodeAudio(m, 3000, o).segments.at(0).tokens;
    };
    const auto a = run(1), b = run(1), c = run(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::set<TokenId> seen(a.begin() + 1, a.end() - 1);
    seen.insert(c.begin() + 1, c.end() - 1);
    EXPECT_EQ(seen, (std::set<TokenId>{kA, kA + 1, kA + 2, kA + 3, kA + 4}));
}

TEST(WhisperDecodingTest, WordsJoinBytesAcrossTokensAndJapaneseCharactersAreWords) {
    // "日本" as six single-byte tokens: characters split across tokens.
    ScriptedWindowModel m;
    m.decodeRow = emit({ts(0), 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC, ts(1)});
    DecodingOptions o = english();
    o.language = "ja";
    const WhisperResult r = decodeAudio(m, 3000, o);
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.segments[0].text, "日本");
    const auto& w = r.segments[0].words;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].text, "日");
    EXPECT_EQ(w[1].text, "本");
    EXPECT_NEAR(w[0].start, 0.0, 1e-9);
    EXPECT_NEAR(w[0].end, 0.5, 1e-9);
    EXPECT_NEAR(w[1].end, 1.0, 1e-9);
}

// Weights of three heads for tokens whose audio is the given spans of positions (0.02 s): two
// heads put their weight on each token's span plus a little noise, the third is uniform.
AlignmentWeights constructedAlignment(const std::vector<std::pair<int64_t, int64_t>>& spans,
                                      int64_t count, int64_t frames = 1500) {
    AlignmentWeights a{3, frames, {}};
    uint32_t seed = 99;
    for (int64_t r = 0; r < count; ++r) {  // row r predicted sampled token r
        for (int h = 0; h < 3; ++h)
            for (int64_t j = 0; j < frames; ++j) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = (seed >> 8) / 16777216.0 * 0.2;
                const size_t k = static_cast<size_t>(r);
                const bool inside = k < spans.size() && j >= spans[k].first && j < spans[k].second;
                a.weights.push_back(h == 2 ? 1.0f / static_cast<float>(frames)
                                           : static_cast<float>((inside ? 1.0 : 0.0) + noise));
            }
    }
    return a;
}

TEST(WhisperDecodingTest, WordTimesFollowTheAlignmentHeadsAndFallBackToLengths) {
    // 10 s: <|0.00|> " he" "llo" " world" <|5.00|><|5.00|> " w300" <|10.00|>, with a
    // constructed monotone path: silence to 1.0 s, " hello" 1.0–3.0, " world" 3.0–4.2, a
    // pause, " w300" 6.0–8.4, silence to the end. Spans in positions, one per sampled token.
    const std::vector<TokenId> script{ts(0), kHe, kLlo, kWorld, ts(5), ts(5), kA, ts(10)};
    const std::vector<std::pair<int64_t, int64_t>> path{
        {0, 50}, {50, 100}, {100, 150}, {150, 210}, {210, 250}, {250, 300}, {300, 420}, {420, 500}};
    struct Expect {
        std::string text;
        double start, end;
    };
    struct Case {
        const char* name;
        std::function<AlignmentWeights(int64_t, int64_t)> rows;
        std::vector<Expect> words;
    } cases[] = {
        {"aligned",
         [&](int64_t, int64_t count) { return constructedAlignment(path, count); },
         {{" hello", 1.0, 3.0}, {" world", 3.0, 4.2}, {" w300", 6.0, 8.4}}},
        // A path that puts " w300" before its segment's start is kept inside the segment.
        {"clamped to the segment",
         [&](int64_t, int64_t count) {
             auto early = path;
             early[3] = {150, 160};
             early[4] = {160, 170};
             early[5] = {170, 180};
             early[6] = {180, 420};
             return constructedAlignment(early, count);
         },
         {{" hello", 1.0, 3.0}, {" world", 3.0, 3.2}, {" w300", 5.0, 8.4}}},
        // Without weights, or with too few rows, the segment is split by byte length.
        {"no weights", nullptr, {{" hello", 0.0, 2.5}, {" world", 2.5, 5.0}, {" w300", 5.0, 10.0}}},
        {"too few rows",
         [&](int64_t, int64_t) { return constructedAlignment(path, 3); },
         {{" hello", 0.0, 2.5}, {" world", 2.5, 5.0}, {" w300", 5.0, 10.0}}},
    };
    for (const auto& c : cases) {
        ScriptedWindowModel m;
        m.decodeRow = emit(script);
        m.alignmentRows = c.rows;
        const WhisperResult r = decodeAudio(m, 1000, english());
        std::vector<WordTiming> words;
        for (const auto& s : r.segments) words.insert(words.end(), s.words.begin(), s.words.end());
        ASSERT_EQ(words.size(), c.words.size()) << c.name;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, c.words[i].text) << c.name;
            EXPECT_NEAR(words[i].start, c.words[i].start, 0.021) << c.name << " " << i;
            EXPECT_NEAR(words[i].end, c.words[i].end, 0.021) << c.name << " " << i;
        }
    }
}

TEST(WhisperDecodingTest, CancellationStopsBeforeTheNextWindow) {
    ScriptedWindowModel m;
    std::atomic<bool> cancel{false};
    m.decodeRow = [&](const ScriptedWindowModel::Step& s, std::vector<float>& row) {
        cancel = true;  // set while the first window decodes
        emit({ts(0), kA, ts(30)})(s, row);
    };
    DecodingOptions o = english();
    o.cancel = &cancel;
    try {
        decodeAudio(m, 9000, o);
        FAIL() << "not cancelled";
    } catch (const WhisperError& e) {
        EXPECT_EQ(e.whisperCode(), WhisperErrorCode::cancelled);
    }
    EXPECT_EQ(m.windows, (std::vector<int64_t>{0}));
}

}  // namespace
}  // namespace vorenta::whisper
