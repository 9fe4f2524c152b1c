/*
 * Tests the decoding functions: readMonoSamples, decodeRange and mediaDurationSeconds. Fixtures
 * have known per-channel tone levels, so mixing and level keeping can be checked by RMS.
 * Hand-built WAV headers claim extreme rates and channel counts to probe the shape checks made
 * before decoding. Ranges are compared sample by sample against a decode from the start. Bad
 * inputs are matched by error domain, code and message.
 */
#include "audio/AudioFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numeric>

#include "AudioFixtures.h"
#include "Sandbox.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// stride 2 picks one channel out of interleaved stereo; n is the number of frames.
double rms(const float* x, size_t n, size_t stride = 1) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += double(x[i * stride]) * x[i * stride];
    return n ? std::sqrt(s / n) : 0.0;
}

// A 1 kHz tone in the left channel (0.5) and a quieter one in the right (0.1), 4 s, 44.1 kHz.
fs::path stereoLevels(const std::string& ext, const std::string& codec) {
    // In aevalsrc, "|" separates the channel expressions: the left channel has amplitude 0.5 and
    // the right 0.1.
    return test::audioFixture(
        ext,
        "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=44100:d=4\" " + codec);
}

// A 16-bit PCM WAV whose header claims `rate` and `channels`, followed by `dataBytes` of silence.
fs::path wavClaiming(const fs::path& folder, uint32_t rate, uint16_t channels,
                     uint32_t dataBytes = 64000) {
    // The helper writes the canonical 44-byte little-endian PCM header. For 16000 Hz mono,
    // blockAlign is 2 and the byte rate is 32000, so the default 64000 data bytes hold 2 s of
    // silence.
    std::string h;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        h.push_back(static_cast<char>(v & 0xff));
        h.push_back(static_cast<char>(v >> 8));
    };
    const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
    h += "RIFF";
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(channels);
    u32(rate);
    // Even for the 2000000000 Hz mono case, rate × 2 = 4×10^9 still fits in uint32.
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(16);
    h += "data";
    u32(dataBytes);
    h.append(dataBytes, '\0');
    const fs::path file =
        folder / ("claims-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
    std::ofstream(file, std::ios::binary) << h;
    return file;
}

// Headers claiming shapes no recording has are refused before decoding, with what is wrong;
// the limits themselves are accepted.
TEST(AudioFileReaderTest, AbsurdRatesAndChannelCountsAreRefusedBeforeDecoding) {
    test::Sandbox box;
    struct Case {
        uint32_t rate;
        uint16_t channels;
        const char* refusal;  // empty: decodes
    };
    // The bounds are inclusive: 1000 Hz, 768000 Hz and 64 channels decode. An empty refusal means
    // the file must decode to non-empty samples.
    const Case cases[] = {
        {1, 1, "サンプリング周波数 1 Hz。1 kHz〜768 kHz に対応しています"},
        {999, 1, "サンプリング周波数 999 Hz"},
        {1000, 1, ""},
        {768000, 1, ""},
        {768001, 1, "サンプリング周波数 768001 Hz"},
        {2000000000, 1, "サンプリング周波数 2000000000 Hz"},
        {16000, 64, ""},
        {16000, 65, "チャンネル数 65。1〜64 チャンネルに対応しています"},
        {16000, 1000, "チャンネル数 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
        const fs::path file = wavClaiming(box.root(), c.rate, c.channels);
        try {
            const auto samples = readMonoSamples(file, 16000);
            EXPECT_STREQ(c.refusal, "");
            EXPECT_FALSE(samples.empty());
        } catch (const VorentaError& e) {
            EXPECT_NE(*c.refusal, '\0') << e.description();
            EXPECT_EQ(e.domain(), "AudioDecode");
            EXPECT_TRUE(e.description().starts_with("音声の形式に対応していません（"))
                << e.description();
            // Every refusal starts with the same prefix and must contain the case's fragment, so
            // the message names the offending value.
            EXPECT_NE(e.description().find(c.refusal), std::string::npos) << e.description();
        }
    }
    // A header with no channels at all is refused too, in words a user can act on.
    try {
        readMonoSamples(wavClaiming(box.root(), 16000, 0), 16000);
        ADD_FAILURE() << "a file without channels decoded";
    } catch (const VorentaError& e) {
        // A zero-channel header may be refused either by the shape check or earlier as unreadable
        // media; either message is accepted.
        EXPECT_TRUE(e.description().starts_with("音声の形式に対応していません") ||
                    e.description() == "メディアファイルとして読み込めません")
            << e.description();
    }
}

TEST(AudioFileReaderTest, ReadMonoSamplesMixesAndResamplesTheWholeFile) {
    const fs::path file = stereoLevels("wav", "-c:a pcm_s16le");
    const auto samples = readMonoSamples(file, 16000);
    // 4 s at 16 kHz is 64000 samples.
    EXPECT_EQ(samples.size(), 64000u);
    // The mean of the two channels: a tone of amplitude 0.3, RMS 0.3/√2.
    EXPECT_NEAR(rms(samples.data() + 1000, 60000), 0.3 / std::sqrt(2.0), 0.005);
}

TEST(AudioFileReaderTest, DecodeRangeMatchesTheSameStretchOfAWholeDecode) {
    // Compressed formats are where a seek can land off by a frame; the range must line up with
    // the same samples decoded from the start.
    struct Case {
        std::string ext, codec;
        double tolerance;
    };
    for (const Case& c :
         {Case{"wav", "-c:a pcm_s16le", 1e-6}, Case{"flac", "-c:a flac", 1e-6},
          Case{"caf", "-c:a pcm_f32le", 1e-6}, Case{"mpg", "-c:a mp2 -b:a 192k", 0.02},
          Case{"m4a", "-c:a aac -b:a 128k", 0.02},
          Case{"mp3", "-c:a libmp3lame -b:a 128k", 0.02}}) {
        SCOPED_TRACE(c.ext);
        const fs::path file = stereoLevels(c.ext, c.codec);
        const DecodedAudio whole = decodeRange(file, 0.0, 4.0);
        ASSERT_EQ(whole.channels, 2);
        ASSERT_EQ(whole.sampleRate, 44100);
        // 0.75 s × 44100 = 33075 frames. The matching frames of the whole decode start at frame
        // 110250, which is index 220500 in the interleaved array.
        const DecodedAudio part = decodeRange(file, 2.5, 0.75);
        ASSERT_EQ(part.channels, 2);
        ASSERT_EQ(part.frames(), 33075u);  // 0.75 s × 44100
        const size_t offset = 2 * 110250;  // 2.5 s × 44100, interleaved
        double maxDiff = 0;
        for (size_t i = 0; i < part.interleaved.size(); ++i) {
            maxDiff = std::max(
                maxDiff, double(std::fabs(part.interleaved[i] - whole.interleaved[offset + i])));
        }
        // Lossless formats must match to within 1e-6. The lossy ones (mp2, AAC, MP3) are allowed
        // 0.02.
        EXPECT_LT(maxDiff, c.tolerance);
        // The channels keep their own levels.
        EXPECT_NEAR(rms(part.interleaved.data(), part.frames(), 2), 0.5 / std::sqrt(2.0), 0.03);
        EXPECT_NEAR(rms(part.interleaved.data() + 1, part.frames(), 2), 0.1 / std::sqrt(2.0), 0.03);
    }
}

TEST(AudioFileReaderTest, RangesAtAndPastTheEnd) {
    const fs::path file = stereoLevels("wav", "-c:a pcm_s16le");
    // A start past the end, or a zero length, yields zero frames rather than an error.
    EXPECT_EQ(decodeRange(file, 3.5, 2.0).frames(), 22050u);  // cut at the end of the audio
    EXPECT_EQ(decodeRange(file, 5.0, 1.0).frames(), 0u);
    EXPECT_EQ(decodeRange(file, 1.0, 0.0).frames(), 0u);
}

TEST(AudioFileReaderTest, MediaDurationIsTheContainers) {
    const fs::path audio = stereoLevels("flac", "-c:a flac");
    EXPECT_NEAR(mediaDurationSeconds(audio), 4.0, 0.01);
    // A 3 s video whose audio stops after 1 s lasts 3 s.
    const fs::path video =
        test::audioFixture("mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=3 " +
                                      test::toneInput(1.0, 440, 48000) + " -c:v mpeg4 -c:a aac");
    // The reported duration is the container's, not the audio stream's.
    EXPECT_NEAR(mediaDurationSeconds(video), 3.0, 0.05);
}

TEST(AudioFileReaderTest, BadInputsGiveTheirErrors) {
    test::Sandbox box;
    const fs::path text = box.root() / "notes.wav";
    test::writeText(text, "this is not audio at all, only some text in a file named .wav\n");
    const fs::path videoOnly =
        test::audioFixture("mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4");
    struct Case {
        fs::path file;
        int code;
        std::string message;
    };
    // Each failure carries its own code: -4 for a missing file, -5 for unreadable media and -1 for
    // no audio track.
    for (const Case& c : {Case{box.root() / "missing.m4a", -4, "音声ファイルが見つかりません"},
                          Case{text, -5, "メディアファイルとして読み込めません"},
                          Case{videoOnly, -1, "音声トラックが見つかりません"}}) {
        SCOPED_TRACE(c.file.string());
        try {
            readMonoSamples(c.file, 16000);
            ADD_FAILURE() << "expected an error";
        } catch (const VorentaError& e) {
            EXPECT_EQ(e.domain(), "AudioDecode");
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.description(), c.message);
        }
        // decodeRange must refuse the same inputs.
        EXPECT_THROW(decodeRange(c.file, 0.0, 1.0), VorentaError);
    }
    // No temporary file survives any of the failures.
    EXPECT_TRUE(test::entriesOf(box.tmp()).empty());
}

}  // namespace
}  // namespace vorenta
