// The network against an independent numpy reference (whisper_reference.py, float64): random
// two-layer models in f32, f16 and q8_0, the same samples and tokens; the C++ front end, encoder
// output and decoder logits (fed through the key/value cache in two steps) must agree with the
// reference to 1e-4 of the reference's largest magnitude. The reference reads the same stored
// values (it dequantises f16 and q8_0 itself), so the tolerance covers float32 arithmetic only.
#include <gtest/gtest.h>

#include <cmath>

#include "RunProcess.h"
#include "Sandbox.h"
#include "WhisperTestSupport.h"
#include "engines/whisper/LogMelFrontEnd.h"
#include "engines/whisper/WhisperEngine.h"

namespace vorenta::whisper {
namespace {

constexpr double kTolerance = 1e-4;
// Attention weights are compared one by one (not through a projection that averages), so the
// half-precision keys show more; a wrong head or row is off by far more.
constexpr double kWeightTolerance = 1e-3;

class WhisperNetworkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WhisperNetworkTest, MatchesTheNumpyReference) {
    vorenta::test::Sandbox box;
    const auto dir = box.tmp();
    std::filesystem::create_directories(dir);
    const auto model = test::synthModel(
        dir, "model.bin",
        std::string("--type ") + GetParam() + " --layers 2 --state 64 --heads 4 --audio-ctx 16" +
            " --text-ctx 24 --seed 7 --vocab-from " +
            vorenta::test::shellQuote(
                (vorenta::test::sourceDir() / "tests/engines/whisper/data/ggml-vocab-tiny.bin")
                    .string()));

    // A chirp with a little noise: energy in many bands, so every mel row matters.
    std::vector<float> samples(6000);
    uint32_t seed = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (200 + 3000 * t) * t) +
                                        0.01 * ((seed >> 8) / 16777216.0 - 0.5));
    }
    test::writeFloats(dir / "samples.f32", samples);
    const std::vector<TokenId> tokens = {50258, 50259, 50359, 50364, 220, 27311, 13, 50414};
    std::string list;
    for (TokenId t : tokens) list += (list.empty() ? "" : ",") + std::to_string(t);
    const auto script =
        vorenta::test::sourceDir() / "tests" / "engines" / "whisper" / "whisper_reference.py";
    const auto r =
        vorenta::test::runProcess("/usr/bin/python3 " + vorenta::test::shellQuote(script.string()) +
                                  " " + vorenta::test::shellQuote(model.string()) + " " +
                                  vorenta::test::shellQuote((dir / "samples.f32").string()) + " " +
                                  list + " " + vorenta::test::shellQuote(dir.string()));
    ASSERT_EQ(r.status, 0) << r.err;

    auto engine = WhisperEngine::load(model, 2);
    const auto& file = engine->file();
    const LogMel mel = logMelSpectrogram(samples, file.melFilters(), file.melCount());
    const auto refMel = test::readFloats(dir / "mel.f32");
    ASSERT_EQ(refMel.size(), mel.data.size());
    double worstMel = 0;
    for (size_t i = 0; i < refMel.size(); ++i)
        worstMel = std::max(worstMel, std::fabs(static_cast<double>(refMel[i]) - mel.data[i]));
    EXPECT_LT(worstMel, 2e-3);

    // The encoder reads the reference's spectrogram so that only the network is compared.
    const auto& net = engine->network();
    const EncoderOutput audio = net.encode(engine->compute(), refMel.data(), mel.frames, 0);
    const auto refEncoder = test::readFloats(dir / "encoder.f32");
    ASSERT_EQ(refEncoder.size(), audio.states.size());
    EXPECT_LT(test::relativeError(audio.states.data(), refEncoder.data(), refEncoder.size()),
              kTolerance);

    auto state = net.startDecoder(engine->compute(), audio);
    const auto refLogits = test::readFloats(dir / "logits.f32");
    const size_t vocab = static_cast<size_t>(file.hyper().nVocab);
    ASSERT_EQ(refLogits.size(), tokens.size() * vocab);
    // The first three tokens in one call (all their rows returned), the rest one at a time.
    const std::vector<TokenId> head(tokens.begin(), tokens.begin() + 3);
    const auto first = net.decode(engine->compute(), state, head, 3);
    EXPECT_LT(test::relativeError(first.data(), refLogits.data(), 3 * vocab), kTolerance);
    for (size_t i = 3; i < tokens.size(); ++i) {
        const auto step = net.decode(engine->compute(), state, {tokens[i]});
        EXPECT_LT(test::relativeError(step.data(), refLogits.data() + i * vocab, vocab), kTolerance)
            << "token " << i;
    }

    // The cross-attention weights kept for word timings: by default every head of the upper
    // half of the decoder layers; a list that does not fit the shape is refused and the one in
    // use stays.
    const auto refCross = test::readFloats(dir / "cross.f32");
    const int64_t heads = file.hyper().nTextHead, audioCtx = file.hyper().nAudioCtx;
    const auto n = static_cast<int64_t>(tokens.size());
    ASSERT_EQ(static_cast<int64_t>(refCross.size()),
              file.hyper().nTextLayer * heads * n * audioCtx);
    auto checkRecorded = [&](const WhisperNetwork& network, const char* what) {
        auto s = network.startDecoder(engine->compute(), audio);
        network.decode(engine->compute(), s, head, 3);
        for (size_t i = 3; i < tokens.size(); ++i)
            network.decode(engine->compute(), s, {tokens[i]});
        const auto& list = network.alignmentHeads();
        for (int64_t p = 0; p < n; ++p)
            for (size_t slot = 0; slot < list.size(); ++slot) {
                const float* got = s.alignmentWeights(p) + slot * audioCtx;
                const float* want =
                    refCross.data() +
                    ((list[slot].layer * heads + list[slot].head) * n + p) * audioCtx;
                EXPECT_LT(test::relativeError(got, want, static_cast<size_t>(audioCtx)),
                          kWeightTolerance)
                    << what << " position " << p << " slot " << slot;
            }
    };
    WhisperNetwork network(file);
    EXPECT_EQ(network.alignmentHeads(),
              (std::vector<AlignmentHead>{{1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    checkRecorded(network, "default heads");
    const std::vector<AlignmentHead> chosen{{0, 2}, {1, 1}};
    EXPECT_TRUE(network.setAlignmentHeads(chosen));
    for (const auto& bad : std::vector<std::vector<AlignmentHead>>{
             {{2, 0}}, {{0, 4}}, {{0, -1}}, {{0, 1}, {5, 1}}, {}}) {
        EXPECT_FALSE(network.setAlignmentHeads(bad));
        EXPECT_EQ(network.alignmentHeads(), chosen);
    }
    checkRecorded(network, "chosen heads");
}

INSTANTIATE_TEST_SUITE_P(Types, WhisperNetworkTest, ::testing::Values("f32", "f16", "q8_0", "q5_0", "q4_0"));

}  // namespace
}  // namespace vorenta::whisper
