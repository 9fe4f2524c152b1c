#include "editor/WaveformPeaks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "RunProcess.h"
#include "Sandbox.h"
#include "platform/Error.h"

namespace vorenta::editor {
namespace {

TEST(BucketPeaksTest, LoudestSampleOfEachBucket) {
    const struct {
        const char* name;
        std::vector<float> samples;
        int channels, buckets;
        std::vector<float> peaks;
    } cases[] = {
        {"every channel counts", {0.1f, -0.7f, 0.2f, 0.3f}, 2, 2, {0.7f, 0.3f}},
        {"fewer frames than buckets", {0.5f, -0.25f, 0.125f}, 1, 5, {0.5f, 0.25f, 0.125f, 0, 0}},
        {"remainder in the last bucket",
         {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, -0.95f},
         1,
         3,
         {0.3f, 0.6f, 0.95f}},
        {"capped at one", {2.0f, -3.0f}, 1, 2, {1.0f, 1.0f}},
        {"no buckets", {0.5f}, 1, 0, {}},
        {"no frames", {}, 2, 4, {}},
    };
    for (const auto& c : cases) {
        const size_t frames = c.samples.size() / static_cast<size_t>(c.channels);
        EXPECT_EQ(bucketPeaks(c.samples.data(), frames, c.channels, c.buckets), c.peaks) << c.name;
    }
}

class WaveformFileTest : public ::testing::Test {
protected:
    // Three seconds of stereo: the left channel silent throughout, the right one silent for the
    // first second and then a 440 Hz tone at 0.8.
    static void SetUpTestSuite() {
        sandbox_ = new test::Sandbox;
        file_ = new std::filesystem::path(sandbox_->tmp() / "right-loud.wav");
        const auto r = test::runProcess(
            "ffmpeg -nostdin -v error -f lavfi -i "
            "'aevalsrc=0|if(gte(t\\,1)\\,0.8*sin(2*PI*440*t)\\,0):s=48000:d=3' "
            "-c:a pcm_f32le -y " +
            test::shellQuote(file_->string()));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete file_;
        delete sandbox_;
    }
    static test::Sandbox* sandbox_;
    static std::filesystem::path* file_;
};
test::Sandbox* WaveformFileTest::sandbox_ = nullptr;
std::filesystem::path* WaveformFileTest::file_ = nullptr;

TEST_F(WaveformFileTest, PeaksOfTheLoudChannelOverTheRange) {
    const auto quiet = loadPeaks(*file_, 240, 0, 0.99);
    ASSERT_EQ(quiet.size(), 240u);
    EXPECT_LT(*std::max_element(quiet.begin(), quiet.end()), 0.01f);

    const auto loud = loadPeaks(*file_, 240, 1.01, 2.0);
    ASSERT_EQ(loud.size(), 240u);
    // Each bucket (200 frames, 4.2 ms) spans more than a period of the tone, so every peak is near
    // the amplitude of the right channel — not the half a mono mix would give.
    for (float p : loud) {
        EXPECT_GT(p, 0.7f);
        EXPECT_LE(p, 0.8f + 1e-4f);
    }
}

TEST_F(WaveformFileTest, RangeIsLimitedToTheAudio) {
    EXPECT_NEAR(loadFileDuration(*file_), 3.0, 0.01);
    const struct {
        const char* name;
        double start, end;
        size_t buckets;
    } cases[] = {
        {"past the end", 2.5, 10, 240},     {"before the start", -4, 0.5, 240},
        {"after the end", 5, 6, 0},         {"reversed", 2, 1, 0},
        {"under one frame", 1, 1.00001, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadPeaks(*file_, 240, c.start, c.end).size(), c.buckets) << c.name;
    EXPECT_TRUE(loadPeaks(*file_, 0, 0, 3).empty());
    // Two frames, more buckets than frames: one frame each, the rest stay empty.
    const auto tiny = loadPeaks(*file_, 240, 2.0, 2.0 + 2.5 / 48000);
    ASSERT_EQ(tiny.size(), 240u);
    EXPECT_EQ(std::count(tiny.begin() + 2, tiny.end(), 0.0f), 238);
}

TEST(WaveformPeaksFrameTest, FirstFrameIsTheOneTheStartFallsIn) {
    // One loud sample at frame 100 of 48 kHz silence; a window starting 0.6 frame into it must
    // begin with that frame (the whole part of start × rate), not the next one.
    test::Sandbox box;
    const auto file = box.tmp() / "click.wav";
    const auto r = test::runProcess(
        "ffmpeg -nostdin -v error -f lavfi -i 'aevalsrc=if(eq(n\\,100)\\,0.9\\,0):s=48000:d=1' "
        "-c:a pcm_f32le -y " +
        test::shellQuote(file.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const double start = 100.6 / 48000;
    const auto peaks = loadPeaks(file, 4, start, start + 4.0 / 48000);
    ASSERT_EQ(peaks.size(), 4u);
    EXPECT_NEAR(peaks[0], 0.9f, 1e-4f);
}

TEST(WaveformPeaksErrorTest, UnreadableFilesThrowToTheCaller) {
    test::Sandbox sandbox;
    const auto garbage = sandbox.tmp() / "garbage.m4a";
    test::writeText(garbage, std::string(4096, '\x5a'));
    const auto silent = sandbox.tmp() / "picture.png";
    ASSERT_EQ(test::runProcess("ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=16x16 "
                               "-frames:v 1 -y " +
                               test::shellQuote(silent.string()))
                  .status,
              0);
    for (const auto& file : {sandbox.tmp() / "missing.m4a", garbage, silent}) {
        try {
            loadPeaks(file, 240, 0, 1);
            ADD_FAILURE() << file << " did not throw";
        } catch (const VorentaError& e) {
            EXPECT_EQ(e.domain(), "AudioDecode") << file;
            EXPECT_FALSE(e.description().empty());
        }
    }
}

}  // namespace
}  // namespace vorenta::editor
