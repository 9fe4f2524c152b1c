/*
 * Tests the Speex-based noise suppressor, which cuts float input into whole 480-sample frames,
 * keeps the remainder between calls and returns 16-bit samples; flush processes the remainder
 * padded with zeros and trims the output back. A local override of speex_preprocess_state_init
 * lets one test make the preprocessor's creation fail. That test checks that the error reaches
 * both the suppressor's constructor and AudioExporter::prepareAudio, and that no temporary files
 * are left behind.
 */
#include "audio/SpeexNoiseSuppressor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <speex/speex_preprocess.h>

#include <cmath>
#include <limits>
#include <random>

#include "AudioFixtures.h"
#include "Sandbox.h"
#include "audio/AudioExporter.h"
#include "audio/ProcessTempFolder.h"
#include "platform/Error.h"

namespace {
// Set by a test to make the preprocessor's creation fail, as it does when memory runs out.
bool failPreprocessorInit = false;
}  // namespace

// Stands in front of the library's function (the executable's definition wins) and forwards to
// it unless a failure is asked for.
extern "C" SpeexPreprocessState* speex_preprocess_state_init(int frameSize, int samplingRate) {
    // The flag is checked before the real function is looked up, so a failed call never reaches
    // the library.
    if (failPreprocessorInit) return nullptr;
    using Init = SpeexPreprocessState* (*)(int, int);
    // RTLD_NEXT finds the next definition after this executable's, which is the library's own; the
    // static lookup runs once, on the first call that is not made to fail.
    static const auto real =
        reinterpret_cast<Init>(dlsym(RTLD_NEXT, "speex_preprocess_state_init"));
    return real(frameSize, samplingRate);
}

namespace vorenta {
namespace {

// Gaussian noise with standard deviation 0.05 from a fixed seed, so every run and every suppressor
// sees the same input.
std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, 0.05f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(gen);
    return v;
}

TEST(SpeexNoiseSuppressorTest, BlocksAreCutIntoWholeFramesAndTheRestIsKept) {
    SpeexNoiseSuppressor s;
    const auto in = noise(1440, 1);
    struct Step {
        size_t from, count, returned, buffered;
    };
    // 1000 samples give two 480-sample frames (960 out) and keep 40. An empty block changes
    // nothing. 440 more complete a third frame of 480 with nothing left, so flush then has nothing
    // to return.
    for (const Step& st : {Step{0, 1000, 960, 40}, Step{1000, 0, 0, 40}, Step{1000, 440, 480, 0}}) {
        const auto out = s.process(std::span<const float>(in).subspan(st.from, st.count));
        EXPECT_EQ(out.size(), st.returned) << st.from << "+" << st.count;
        EXPECT_EQ(s.buffered(), st.buffered) << st.from << "+" << st.count;
    }
    EXPECT_TRUE(s.flush().empty());
}

TEST(SpeexNoiseSuppressorTest, HowTheInputIsSplitDoesNotChangeTheOutput) {
    const auto in = noise(48000 + 123, 2);
    SpeexNoiseSuppressor whole, pieces;
    auto a = whole.process(in);
    const auto aTail = whole.flush();
    a.insert(a.end(), aTail.begin(), aTail.end());

    std::vector<int16_t> b;
    size_t pos = 0;
    // The piece lengths cross frame boundaries at odd places; whatever input remains after them
    // goes in one last call.
    for (size_t len : {1u, 479u, 1000u, 4800u, 7u, 13000u}) {
        const auto out = pieces.process(std::span<const float>(in).subspan(pos, len));
        b.insert(b.end(), out.begin(), out.end());
        pos += len;
    }
    const auto out = pieces.process(std::span<const float>(in).subspan(pos));
    b.insert(b.end(), out.begin(), out.end());
    const auto bTail = pieces.flush();
    b.insert(b.end(), bTail.begin(), bTail.end());

    // 48123 samples end in a partial frame of 123, and with flush the output length still matches
    // the input exactly.
    ASSERT_EQ(a.size(), in.size());  // the last partial frame is padded, processed, trimmed
    EXPECT_EQ(a, b);
}

TEST(SpeexNoiseSuppressorTest, FlushProcessesTheRemainderPaddedWithZeros) {
    const auto in = noise(960 + 40, 3);
    SpeexNoiseSuppressor flushed, padded;
    flushed.process(in);
    const auto tail = flushed.flush();
    ASSERT_EQ(tail.size(), 40u);
    EXPECT_EQ(flushed.buffered(), 0u);
    EXPECT_TRUE(flushed.flush().empty());

    auto withZeros = in;
    withZeros.resize(1440, 0.0f);
    const auto all = padded.process(withZeros);
    ASSERT_EQ(all.size(), 1440u);
    // The 40 flushed samples must equal what the same 40 produce when followed by explicit zeros,
    // in a suppressor fed the identical first 960.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 960));
}

TEST(SpeexNoiseSuppressorTest, SampleConversions) {
    struct Case {
        float in;
        int16_t out;
    };
    // Scaling is by 32768 with clamping to the int16 range: 0.5 gives 16384, and 1.0 or more gives
    // 32767. Fractions are dropped toward zero, so -1.5 becomes -1 and 1.9 becomes 1, and NaN
    // becomes 0.
    for (const Case& c : {Case{1.0f, 32767}, Case{-1.0f, -32768}, Case{2.5f, 32767},
                          Case{-7.0f, -32768}, Case{0.5f, 16384}, Case{0.99999f, 32767},
                          Case{-1.5f / 32768.0f, -1}, Case{1.9f / 32768.0f, 1}, Case{0.0f, 0},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(SpeexNoiseSuppressor::toInt16(c.in), c.out) << c.in;
    }
    // toFloat divides by 32768, so the lowest int16 maps to exactly -1.
    EXPECT_FLOAT_EQ(SpeexNoiseSuppressor::toFloat(-32768), -1.0f);
    EXPECT_FLOAT_EQ(SpeexNoiseSuppressor::toFloat(16384), 0.5f);
}

TEST(SpeexNoiseSuppressorTest, APreprocessorThatCannotBeCreatedFailsThePreparationNotTheProgram) {
    test::Sandbox box;
    const auto source = test::audioFixture("wav", test::toneInput(1.0, 440, 48000) + " -ac 2");
    failPreprocessorInit = true;
    // Its destructor clears the flag however the test ends, so later tests get a working
    // preprocessor.
    struct Reset {
        ~Reset() { failPreprocessorInit = false; }
    } reset;
    try {
        SpeexNoiseSuppressor s;
        ADD_FAILURE() << "expected an error";
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.description(), "speex_preprocess_state_init failed");
    }
    try {
        // The same failure must surface through the export preparation, called with true as its
        // second argument, which brings the suppressor in.
        AudioExporter::prepareAudio(source, true);
        ADD_FAILURE() << "expected an error";
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.description(), "speex_preprocess_state_init failed");
    }
    // Neither the copy nor a denoised file is left in the process's temporary folder.
    EXPECT_TRUE(test::entriesOf(tempfiles::processFolder()).empty());
}

}  // namespace
}  // namespace vorenta
