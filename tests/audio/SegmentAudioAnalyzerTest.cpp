/*
 * Checks the segment analyzer on synthetic samples and on files made with ffmpeg: energy and pitch
 * statistics with their second-half-over-first trends, the stereo pan, PCM decoding and a reader
 * that can be reused. Sample tests build 16 kHz vectors with sine and concat and call
 * analyzeSamples or panOfStereo directly. File tests get cached fixtures from audioFixture and go
 * through analyzeSegment, panMean, decodeSegmentPCM and Reader. Each optional result field is
 * expected to be present or absent case by case, so the table of short and silent inputs records
 * where each statistic starts to exist.
 */
#include "audio/SegmentAudioAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "AudioFixtures.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;
using A = SegmentAudioAnalyzer;

// Sample i is amp·sin(2π·hz·i/rate), so 16000 samples at the default rate make one second of the
// tone, starting at zero phase.
std::vector<float> sine(double hz, double amp, size_t n, double rate = 16000) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(amp * std::sin(2 * M_PI * hz * double(i) / rate));
    return v;
}

// Takes a by value, builds the result in that copy and returns it; b follows a with no crossfade,
// so the tone changes abruptly at the join.
std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SegmentAudioAnalyzerTest, A200HzToneGives200Hz) {
    const auto f = A::analyzeSamples(sine(200, 0.5, 16000), 16000);
    ASSERT_TRUE(f.pitchMean && f.pitchStd && f.trend.pitchRatio);
    EXPECT_DOUBLE_EQ(*f.pitchMean, 200.0);  // 4000 Hz / lag 20
    EXPECT_DOUBLE_EQ(*f.pitchStd, 0.0);
    EXPECT_DOUBLE_EQ(*f.trend.pitchRatio, 1.0);
    // The RMS of a sine of amplitude 0.5 is 0.5/√2 ≈ 0.3536 and is the same in every frame, which
    // is why the spread is near zero and the ratio of the halves is near one.
    EXPECT_NEAR(*f.energyMean, 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(*f.energyStd, 0.0, 1e-3);
    EXPECT_NEAR(*f.trend.energyRatio, 1.0, 1e-3);
}

TEST(SegmentAudioAnalyzerTest, TrendsCompareTheSecondHalfWithTheFirst) {
    // 150 Hz at 0.1 then 300 Hz at 0.2: at 4000 Hz the lags are 27 (148.1 Hz) and 13 (307.7 Hz).
    const auto f = A::analyzeSamples(concat(sine(150, 0.1, 8000), sine(300, 0.2, 8000)), 16000);
    ASSERT_TRUE(f.trend.energyRatio && f.trend.pitchRatio && f.energyStd);
    // The energy ratio is the second half over the first: amplitude 0.2 against 0.1 gives 2.
    EXPECT_NEAR(*f.trend.energyRatio, 2.0, 0.01);
    // The expected ratio is 27/13 ≈ 2.08 rather than exactly 2, because each tone is measured at a
    // whole lag.
    EXPECT_NEAR(*f.trend.pitchRatio, (4000.0 / 13) / (4000.0 / 27), 0.05);
    EXPECT_GT(*f.energyStd, 0.02);
}

TEST(SegmentAudioAnalyzerTest, ShortSilentAndNearlySilentSegments) {
    struct Case {
        std::string name;
        std::vector<float> samples;
        bool energyStd, pitch, energyTrend;
    };
    // The three flags say whether energyStd, the pitch pair and the energy trend exist; energyMean
    // is expected for every non-empty input. At 16 kHz, 480 samples are 30 ms and 640 are 40 ms.
    // The energy trend is present even where the spread is not, and it is absent when the first
    // half is silent or nearly so.
    const std::vector<Case> cases = {
        {"30 ms", sine(200, 0.5, 480), false, false, true},
        {"40 ms", sine(200, 0.5, 640), true, false, true},  // one energy frame, too short for pitch
        {"silence", std::vector<float>(16000, 0.0f), true, false, false},
        {"below the voicing floor", sine(200, 0.01, 16000), true, false, true},
        {"quiet first half", concat(sine(200, 0.0001, 8000), sine(200, 0.5, 8000)), true, true,
         false},
        {"one sample", {0.25f}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = A::analyzeSamples(c.samples, 16000);
        EXPECT_TRUE(f.energyMean.has_value());
        EXPECT_EQ(f.energyStd.has_value(), c.energyStd);
        EXPECT_EQ(f.pitchMean.has_value(), c.pitch);
        EXPECT_EQ(f.pitchStd.has_value(), c.pitch);
        EXPECT_EQ(f.trend.energyRatio.has_value(), c.energyTrend);
        // Where no pitch is found its trend must be absent too; where pitch exists, its trend is
        // not checked here.
        if (!c.pitch) {
            EXPECT_FALSE(f.trend.pitchRatio.has_value());
        }
    }
    // An empty vector gives not even an energy mean, unlike the one-sample case.
    const auto none = A::analyzeSamples({}, 16000);
    EXPECT_FALSE(none.energyMean || none.energyStd || none.pitchMean || none.trend.energyRatio);
}

TEST(SegmentAudioAnalyzerTest, PanOfTheTwoChannels) {
    struct Case {
        std::vector<float> interleaved;
        std::optional<double> pan;
    };
    // Pan runs from -1 (left only) to +1 (right only). With left 0.5 and right 0.1 it is
    // (0.1-0.5)/0.6 ≈ -0.667. Silence and tiny equal levels give 0, while no samples, or a lone
    // value without its pair, give no pan.
    for (const Case& c :
         {Case{{0.5f, 0.0f, -0.5f, 0.0f}, -1.0}, Case{{0.0f, 0.3f}, 1.0},
          Case{{0.5f, 0.1f, -0.5f, -0.1f}, (0.1 - 0.5) / 0.6}, Case{{0.0f, 0.0f, 0.0f, 0.0f}, 0.0},
          Case{{0.00004f, 0.00004f}, 0.0}, Case{{}, std::nullopt}, Case{{0.7f}, std::nullopt}}) {
        const auto pan = A::panOfStereo(c.interleaved);
        ASSERT_EQ(pan.has_value(), c.pan.has_value());
        if (pan) {
            EXPECT_NEAR(*pan, *c.pan, 1e-6);
        }
    }
}

TEST(SegmentAudioAnalyzerTest, FromFiles) {
    const fs::path mono =
        test::audioFixture("wav", test::toneInput(2.0, 200, 44100) + " -c:a pcm_s16le");
    const fs::path stereo = test::audioFixture(
        "m4a",
        "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*200*t)|0.1*sin(2*PI*200*t):s=44100:d=3\" "
        "-c:a aac -b:a 128k");
    const fs::path silentStereo =
        test::audioFixture("flac", "-f lavfi -i anullsrc=r=44100:cl=stereo -t 1 -c:a flac");
    const fs::path threeChannels =
        test::audioFixture("wav", test::toneInput(1.0, 200, 16000) + " -ac 3 -c:a pcm_s16le");
    const auto range = MediaTimeRange::fromSeconds(0.5, 1.0);

    // A mono file has no pan. The stereo fixture carries 0.5 on the left and 0.1 on the right, so
    // its pan lands near -0.4/0.6 after AAC coding, and the silent stereo file gives exactly 0.
    EXPECT_FALSE(A::panMean(mono, range, 16000).has_value());
    EXPECT_NEAR(*A::panMean(stereo, range, 16000), -0.4 / 0.6, 0.02);
    EXPECT_DOUBLE_EQ(*A::panMean(silentStereo, MediaTimeRange::fromSeconds(0, 0.5), 16000), 0.0);

    // Stereo is analysed on the mix of its channels: the voice's pitch, not half of it.
    for (const fs::path& file : {mono, stereo}) {
        const auto f = A::analyzeSegment(file, range, 16000);
        ASSERT_TRUE(f.pitchMean.has_value()) << file;
        EXPECT_NEAR(*f.pitchMean, 200.0, 1.0) << file;
    }

    // The three channels come back as two, and the expected 2×8000 samples are 0.5 s of two
    // interleaved channels at 16 kHz.
    const auto pcm = A::decodeSegmentPCM(threeChannels, range, 16000);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.samples.size(), 2u * 8000u);
    EXPECT_EQ(A::decodeSegmentPCM(mono, range, 16000).channels, 1);

    // A file that cannot be decoded gives absent values, never an error.
    const fs::path videoOnly =
        test::audioFixture("mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4");
    // analyzeSegment and panMean turn decoding failures into absent values, while decodeSegmentPCM
    // reports them as a VorentaError with domain AudioDecode and code -1.
    const auto f = A::analyzeSegment(videoOnly, range, 16000);
    EXPECT_FALSE(f.energyMean || f.pitchMean || f.trend.energyRatio);
    EXPECT_FALSE(A::panMean("/nonexistent/file.m4a", range, 16000).has_value());
    try {
        A::decodeSegmentPCM(videoOnly, range, 16000);
        ADD_FAILURE() << "expected an error";
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.domain(), "AudioDecode");
        EXPECT_EQ(e.code(), -1);
    }
}

TEST(SegmentAudioAnalyzerTest, OneReaderServesManyRangesInAnyOrder) {
    const fs::path file = test::audioFixture(
        "m4a", "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*(150+50*floor(t))*t):s=44100:d=4\" -c:a aac");
    // One reader over the file serves every range below. The tone's frequency steps by 50 Hz at
    // each whole second, and each range starts 0.2 s into its second, so no step falls inside it.
    A::Reader reader(file);
    // Ranges backwards and forwards, the last one at the start again: each must read its own
    // stretch (150, 200, 250, 300 Hz in the four seconds), whatever was read before.
    for (int second : {3, 1, 2, 0}) {
        const auto f = reader.analyze(MediaTimeRange::fromSeconds(second + 0.2, 0.6), 16000);
        ASSERT_TRUE(f.pitchMean.has_value()) << second;
        const double hz = 150 + 50 * second;
        // The tolerance is 5% of the expected frequency, for example ±12.5 Hz at 250 Hz.
        EXPECT_NEAR(*f.pitchMean, hz, hz * 0.05) << second;
    }
}

}  // namespace
}  // namespace vorenta
