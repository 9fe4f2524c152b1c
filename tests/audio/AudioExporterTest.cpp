/*
 * Exercises AudioExporter's working copy, noise reduction, range decoding, chunk export and
 * failure handling. Every test builds its inputs from ffmpeg-style arguments through
 * test::audioFixture inside a test::Sandbox. Results are checked through ffprobe's codec, rate and
 * channels, through durations and through RMS levels of the decoded samples. Most tests also check
 * that tempfiles::processFolder() holds exactly the files the call should leave, which is nothing
 * when it fails.
 */
#include "audio/AudioExporter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <fstream>
#include <regex>

#include "AudioFixtures.h"
#include "Sandbox.h"
#include "audio/AudioFileReader.h"
#include "audio/ProcessTempFolder.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// RMS over the samples [from, to), with to clamped to the vector's size; an empty range gives 0
// instead of dividing by zero.
double rms(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

// What ffprobe says about the first audio stream: "codec,rate,channels".
std::string probeAudio(const fs::path& file) {
    // With csv=p=0, ffprobe prints a bare line such as "aac,44100,1"; the trailing line break is
    // stripped so tests can compare the text exactly.
    const auto r = test::runProcess(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
        "-of csv=p=0 " +
        test::shellQuote(file.string()));
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// A 440 Hz sine of the given length and rate, forced to `channels` with -ac and encoded with the
// given codec arguments.
fs::path tone(const std::string& ext, const std::string& codec, double seconds = 2.0,
              int rate = 44100, int channels = 1) {
    return test::audioFixture(ext, test::toneInput(seconds, 440, rate) + " -ac " +
                                       std::to_string(channels) + " " + codec);
}

// A one-second video with no audio stream, which drives the "no audio track" errors.
fs::path videoWithoutAudio() {
    return test::audioFixture("mp4",
                              "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4");
}

TEST(AudioExporterTest, WorkingCopyOfEveryInputTypeIsAnAacM4aOfTheSourcesLength) {
    struct Case {
        std::string name;
        fs::path source;
        std::string probe;  // codec,rate,channels of the copy
        double seconds;
    };
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 ";
    // The expected probes encode the conversions. Three channels become two, and 37800 Hz, a rate
    // AAC lacks here, becomes 48000. Every other source keeps its rate and channel count.
    const std::vector<Case> cases = {
        {"mp3", tone("mp3", "-c:a libmp3lame"), "aac,44100,1", 2.0},
        {"flac stereo", tone("flac", "-c:a flac", 2.0, 48000, 2), "aac,48000,2", 2.0},
        {"wav 3 channels", tone("wav", "-c:a pcm_s16le", 2.0, 16000, 3), "aac,16000,2", 2.0},
        {"aiff", tone("aiff", "-c:a pcm_s16be", 1.5), "aac,44100,1", 1.5},
        {"caf", tone("caf", "-c:a pcm_f32le", 2.0, 22050), "aac,22050,1", 2.0},
        {"m4a", tone("m4a", "-c:a aac", 2.0, 44100, 2), "aac,44100,2", 2.0},
        {"wav at a rate AAC lacks", tone("wav", "-c:a pcm_s16le", 1.0, 37800), "aac,48000,1", 1.0},
        {"mp4",
         test::audioFixture("mp4", video + test::toneInput(2, 440, 44100) + " -c:v mpeg4 -c:a aac"),
         "aac,44100,1", 2.0},
        {"mov",
         test::audioFixture("mov",
                            video + test::toneInput(2, 440, 48000) + " -c:v mpeg4 -c:a pcm_s16le"),
         "aac,48000,1", 2.0},
        {"mpeg",
         test::audioFixture("mpg",
                            video + test::toneInput(2, 440, 48000) + " -c:v mpeg1video -c:a mp2"),
         "aac,48000,1", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Sandbox box;
        // false means no noise reduction, so the result is the plain AAC working copy.
        const fs::path copy = AudioExporter::prepareAudio(c.source, false);
        EXPECT_EQ(copy.parent_path(), tempfiles::processFolder());
        // The name is a fixed prefix followed by 36 upper-case hex digits and dashes, shaped like
        // a UUID.
        EXPECT_TRUE(std::regex_match(copy.filename().string(),
                                     std::regex("vorenta_playback_[0-9A-F-]{36}\\.m4a")));
        EXPECT_EQ(probeAudio(copy), c.probe);
        EXPECT_NEAR(mediaDurationSeconds(copy), mediaDurationSeconds(c.source), 0.03);
        EXPECT_NEAR(mediaDurationSeconds(copy), c.seconds, 0.1);
        // The tone survives at its level.
        const auto mono = readMonoSamples(copy, 16000);
        const auto original = readMonoSamples(c.source, 16000);
        EXPECT_GT(rms(mono, 2000, mono.size() - 2000), 0.2);
        // Mixing 3 channels to 2 changes the level; every other copy keeps it.
        if (c.name != "wav 3 channels") {
            EXPECT_NEAR(rms(mono, 2000, mono.size() - 2000),
                        rms(original, 2000, original.size() - 2000), 0.02);
        }
        // Only the copy itself remains in the folder, so no intermediate file survives a
        // successful export.
        EXPECT_EQ(test::entriesOf(tempfiles::processFolder()),
                  std::vector<std::string>{copy.filename().string()});
    }
}

// The video lasts 4 s but its audio only 1.5 s. At 16 kHz that is 64000 samples (±400, i.e. 25
// ms); the tone ends at sample 24000, so 22000 and 26000 stay clear of the edge.
TEST(AudioExporterTest, VideoWithShorterAudioGivesACopyAsLongAsTheVideoWithASilentTail) {
    test::Sandbox box;
    const fs::path video =
        test::audioFixture("mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=4 " +
                                      test::toneInput(1.5, 440, 48000) + " -c:v mpeg4 -c:a aac");
    const fs::path copy = AudioExporter::prepareAudio(video, false);
    EXPECT_NEAR(mediaDurationSeconds(copy), 4.0, 0.03);
    const auto samples = readMonoSamples(copy, 16000);
    ASSERT_NEAR(double(samples.size()), 64000.0, 400.0);
    EXPECT_GT(rms(samples, 2000, 22000), 0.3);  // the tone, up to 1.5 s
    EXPECT_LT(rms(samples, 26000), 1e-3);       // silence from 1.6 s on
}

TEST(AudioExporterTest, AudioThatStartsLateIsPrecededBySilence) {
    // A 3 s video whose 1 s of audio begins at 1.0 s.
    test::Sandbox box;
    // -itsoffset 1 delays the audio input by one second, so the tone occupies 1.0–2.0 s of a 3 s
    // file.
    const fs::path video = test::audioFixture(
        "mov", "-f lavfi -i testsrc=size=64x48:rate=10:duration=3 -itsoffset 1 " +
                   test::toneInput(1.0, 440, 48000) + " -c:v mpeg4 -c:a pcm_s16le");
    // A 1 s range from 0.5 s gives 16000 samples. The tone starts 8000 samples in, so 7900 and
    // 8100 leave a 100-sample margin around that boundary.
    const auto range =
        AudioExporter::decodeMonoPCM(video, MediaTimeRange::fromSeconds(0.5, 1.0), 16000);
    ASSERT_EQ(range.size(), 16000u);
    EXPECT_LT(rms(range, 0, 7900), 1e-4);
    EXPECT_GT(rms(range, 8100), 0.3);

    const fs::path copy = AudioExporter::prepareAudio(video, false);
    EXPECT_NEAR(mediaDurationSeconds(copy), 3.0, 0.05);
    const auto samples = readMonoSamples(copy, 16000);
    // At 16 kHz the tone spans samples 16000–32000. The checks leave margins of about 30 ms
    // before, inside and 50 ms after that span.
    EXPECT_LT(rms(samples, 0, 15500), 1e-3);
    EXPECT_GT(rms(samples, 16500, 31500), 0.3);
    EXPECT_LT(rms(samples, 32800), 1e-3);
}

TEST(AudioExporterTest, AGuessedDurationNeitherCutsNorPadsTheCopy) {
    // A VBR MP3 without its frame index: 2 s of silence then 3 s of noise. FFmpeg guesses the
    // length from the first (silent, cheap) frames' bit rate and gets about twice the truth.
    test::Sandbox box;
    const fs::path vbr = test::audioFixture(
        "mp3",
        "-f lavfi -i anullsrc=r=44100:cl=mono -f lavfi -i anoisesrc=r=44100:a=0.3:d=3 "
        "-filter_complex \"[0]atrim=0:2[a];[a][1]concat=n=2:v=0:a=1\" -c:a libmp3lame -q:a 2 "
        "-write_xing 0");
    // This first confirms that the fixture really misleads the estimate: more than 7 s is reported
    // for 5 s of audio.
    ASSERT_GT(mediaDurationSeconds(vbr), 7.0);
    const fs::path copy = AudioExporter::prepareAudio(vbr, false);
    // The copy must follow the decoded 5 s, not the guessed length, which would either cut or pad
    // it.
    EXPECT_NEAR(mediaDurationSeconds(copy), 5.0, 0.1);
    const auto samples = readMonoSamples(copy, 16000);
    // Samples 64000 to 79800 are the last second of noise, minus 200 samples at the end.
    EXPECT_GT(rms(samples, 16000 * 4, 16000 * 5 - 200), 0.1);  // the noise is all there
}

TEST(AudioExporterTest, TheOneSecondToleranceOfTheDurationCheck) {
    struct Case {
        double exported, expected;
        bool keeps;
    };
    // Copies within 1 s of the expected length in either direction are kept. A difference of 1.001
    // s, 1.5 s or 4 s (the -1 case) discards the copy.
    for (const Case& c :
         {Case{10.0, 11.0, true}, Case{11.0, 10.0, true}, Case{10.0, 10.0, true},
          Case{10.0, 11.001, false}, Case{12.5, 11.0, false}, Case{-1.0, 3.0, false}}) {
        EXPECT_EQ(AudioExporter::keepsExportedCopy(c.exported, c.expected), c.keeps)
            << c.exported << " vs " << c.expected;
    }
}

TEST(AudioExporterTest, ReaderWriterCopyPassesTheCompressedAudioThroughUnchanged) {
    test::Sandbox box;
    const fs::path source = tone("m4a", "-c:a aac -b:a 96k", 3.0, 44100, 2);
    // The source is already AAC in M4A, so this path is expected to copy packets rather than
    // re-encode them.
    const fs::path copy = AudioExporter::exportWithReaderWriter(source, 3.0);
    EXPECT_TRUE(std::regex_match(copy.filename().string(),
                                 std::regex("vorenta_playback_[0-9A-F-]{36}\\.m4a")));
    EXPECT_EQ(probeAudio(copy), "aac,44100,2");
    // Re-encoding would change the samples; a packet copy decodes to exactly the same ones.
    const DecodedAudio a = decodeRange(source, 0.0, 3.0);
    const DecodedAudio b = decodeRange(copy, 0.0, 3.0);
    ASSERT_EQ(a.interleaved.size(), b.interleaved.size());
    EXPECT_EQ(a.interleaved, b.interleaved);
}

TEST(AudioExporterTest, ReduceNoiseLeavesOnlyTheDenoisedCopy) {
    test::Sandbox box;
    const fs::path source = tone("flac", "-c:a flac", 2.0, 44100, 2);
    // With noise reduction on, the result is a 48 kHz float CAF. The AAC copy made on the way is
    // gone, and only the denoised file is left.
    const fs::path result = AudioExporter::prepareAudio(source, true);
    EXPECT_TRUE(std::regex_match(result.filename().string(),
                                 std::regex("vorenta_denoised_[0-9A-F-]{36}\\.caf")));
    EXPECT_EQ(probeAudio(result), "pcm_f32le,48000,2");
    EXPECT_NEAR(mediaDurationSeconds(result), 2.0, 0.03);
    EXPECT_EQ(test::entriesOf(tempfiles::processFolder()),
              std::vector<std::string>{result.filename().string()});
}

TEST(AudioExporterTest, DenoiseKeepsTheExactLengthAndTheWorkingChannelCount) {
    // 48123 frames at 48 kHz: not a multiple of 480, the last partial frame must survive.
    struct Case {
        int channels;
        std::string probe;
    };
    // One and two channels are kept. Three channels come out as two because the denoiser works on
    // the working copy, which is mixed down to stereo.
    for (const Case& c : {Case{1, "pcm_f32le,48000,1"}, Case{2, "pcm_f32le,48000,2"},
                          Case{3, "pcm_f32le,48000,2"}}) {
        SCOPED_TRACE(c.channels);
        test::Sandbox box;
        // 1.002563 s × 48000 = 48123.02, so the noise is 48123 frames long, which is 100 × 480 +
        // 123.
        const fs::path source = test::audioFixture(
            "wav", "-f lavfi -i \"anoisesrc=a=0.05:c=white:r=48000:d=1.002563\" -ac " +
                       std::to_string(c.channels) + " -c:a pcm_f32le");
        const fs::path out = AudioExporter::denoiseAudio(source);
        EXPECT_EQ(probeAudio(out), c.probe);
        const DecodedAudio audio = decodeRange(out, 0.0, 2.0);
        EXPECT_EQ(audio.frames(), 48123u);
        // Stationary white noise is what the suppressor removes once it has adapted.
        const auto in = readMonoSamples(source, 48000);
        const auto denoised = readMonoSamples(out, 48000);
        // Only the second half (from 0.5 s on) is compared, after the suppressor has had time to
        // adapt.
        EXPECT_LT(rms(denoised, 24000), 0.5 * rms(in, 24000));
    }
}

TEST(AudioExporterTest, DecodeMonoPcmReturnsExactlyTheSamplesOfTheRange) {
    test::Sandbox box;
    const fs::path source = tone("m4a", "-c:a aac", 4.0, 44100, 2);
    const auto whole = readMonoSamples(source, 16000);
    // A 1.5 s range starting at 1.25 s gives 24000 samples at 16 kHz. It should match the whole
    // decode from index 1.25 × 16000 = 20000.
    const auto range = MediaTimeRange::fromSeconds(1.25, 1.5);
    const auto part = AudioExporter::decodeMonoPCM(source, range, 16000);
    ASSERT_EQ(part.size(), 24000u);
    double maxDiff = 0;
    for (size_t i = 0; i < part.size(); ++i) {
        maxDiff = std::max(maxDiff, double(std::fabs(part[i] - whole[20000 + i])));
    }
    EXPECT_LT(maxDiff, 0.02);
    // A range from 3.5 s asking for 2 s is cut at the 4 s end, leaving 0.5 s, which is 8000
    // samples.
    EXPECT_EQ(
        AudioExporter::decodeMonoPCM(source, MediaTimeRange::fromSeconds(3.5, 2.0), 16000).size(),
        8000u);
    // A range that starts past the end gives no samples rather than an error.
    EXPECT_TRUE(
        AudioExporter::decodeMonoPCM(source, MediaTimeRange::fromSeconds(6.0, 1.0), 16000).empty());
    try {
        AudioExporter::decodeMonoPCM(videoWithoutAudio(), range, 16000);
        ADD_FAILURE() << "expected an error";
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.domain(), "AudioDecode");
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.description(), "音声トラックが見つかりません");
    }
}

TEST(AudioExporterTest, ChunkFilesAndTheirErrors) {
    test::Sandbox box;
    const fs::path source = tone("m4a", "-c:a aac", 4.0, 44100, 2);
    // The last argument is the chunk index, which appears in the file name after "chunk_".
    const fs::path chunk = AudioExporter::exportChunk(source, 1.0, 3.0, 2);
    EXPECT_EQ(chunk.parent_path(), tempfiles::processFolder());
    EXPECT_TRUE(
        std::regex_match(chunk.filename().string(), std::regex("chunk_2_[0-9A-F-]{36}\\.m4a")));
    EXPECT_EQ(probeAudio(chunk), "aac,44100,2");
    EXPECT_NEAR(mediaDurationSeconds(chunk), 2.0, 0.03);
    // A chunk that runs past the end is cut there.
    const fs::path tail = AudioExporter::exportChunk(source, 3.0, 9.0, 3);
    EXPECT_NEAR(mediaDurationSeconds(tail), 1.0, 0.03);
    fs::remove(chunk);
    fs::remove(tail);

    // A start past the end and a zero-length range both fail with the same domain, code and
    // description, none of which depend on the range.
    for (auto [start, end] : {std::pair{5.0, 8.0}, std::pair{2.0, 2.0}}) {
        try {
            AudioExporter::exportChunk(source, start, end, 4);
            ADD_FAILURE() << "expected an error";
        } catch (const VorentaError& e) {
            EXPECT_EQ(e.domain(), "ExportError");
            EXPECT_EQ(e.code(), -2);
            EXPECT_EQ(e.description(), "チャンク5のエクスポート失敗: 4");
        }
    }
    EXPECT_THROW(AudioExporter::exportChunk(videoWithoutAudio(), 0.0, 1.0, 0), VorentaError);
    // The two good chunks were removed by hand above, so an empty folder shows that the failed
    // exports left nothing behind.
    EXPECT_TRUE(test::entriesOf(tempfiles::processFolder()).empty());
}

// Bad sources: each fails with its own message and leaves nothing in the temporary folder.
TEST(AudioExporterTest, BadSourcesFailCleanly) {
    test::Sandbox box;
    const fs::path inputs = box.root() / "inputs";
    fs::create_directories(inputs);
    const fs::path text = inputs / "notes.mp3";
    test::writeText(text, "only text, no audio frames in here\n");
    // A WAV header with no samples.
    const fs::path empty = test::audioFixture("wav",
                                              "-f lavfi -i anullsrc=r=44100:cl=mono "
                                              "-frames:a 0 -c:a pcm_s16le");
    // An M4A whose media data is cut off in the middle.
    const fs::path whole = test::audioFixture(
        "m4a", test::toneInput(4.0, 440, 44100) + " -c:a aac -movflags +faststart");
    // +faststart puts the index at the front, so keeping the first half of the bytes leaves a
    // readable header with media data cut short.
    const fs::path truncated = inputs / "truncated.m4a";
    {
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    struct Case {
        std::string name;
        fs::path file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"missing", inputs / "missing.m4a", "音声ファイルが見つかりません"},
        {"not media", text, "メディアファイルとして読み込めません"},
        {"video without audio", videoWithoutAudio(), "音声トラックが見つかりません"},
        {"zero-length audio", empty, "音声の長さが0秒です（録音された音声が入っていません）"},
        {"truncated", truncated, "デコード失敗"},
    };
    for (const Case& c : cases) {
        // Each bad source is tried with and without noise reduction; both paths must give the same
        // message and clean up.
        for (bool reduceNoise : {false, true}) {
            SCOPED_TRACE(c.name + (reduceNoise ? " denoised" : ""));
            try {
                const fs::path p = AudioExporter::prepareAudio(c.file, reduceNoise);
                ADD_FAILURE() << "expected an error, got " << p;
            } catch (const VorentaError& e) {
                EXPECT_EQ(e.description(), c.message);
            }
            EXPECT_TRUE(test::entriesOf(tempfiles::processFolder()).empty());
        }
    }
}

// While it lives, files of this process cannot grow beyond `bytes`: a full disk, as the writer
// sees it (the write fails with EFBIG).
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the test
    // process. Only the soft limit changes, and the hard limit stays as it was.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The old limit is restored before the signal goes back to its default, so no write after this
    // point can be killed by a lingering limit.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, SIG_DFL);
    }

private:
    rlimit old_{};
};

TEST(AudioExporterTest, AFullDiskFailsTheExportAndLeavesNoFile) {
    test::Sandbox box;
    const fs::path source = tone("flac", "-c:a flac", 3.0, 44100, 2);
    // The M4A copy is about 48 kB and the denoised copy over 1 MB: the first limit stops the
    // copy, the second lets the copy through and stops the denoised file.
    for (auto [bytes, reduceNoise] :
         {std::pair{rlim_t{10000}, false}, std::pair{rlim_t{200000}, true}}) {
        SCOPED_TRACE(bytes);
        {
            FileSizeLimit limit(bytes);
            try {
                AudioExporter::prepareAudio(source, reduceNoise);
                ADD_FAILURE() << "expected an error";
            } catch (const VorentaError& e) {
                // The file size limit fails the write with EFBIG; the user reads the reason.
                EXPECT_EQ(e.description(),
                          "作業用の音声ファイルを書き込めません（ファイルが大きすぎます）: " +
                              box.tmp().string());
            }
        }
        // This is checked after the limit's scope ends, so the listing itself is unaffected. No
        // partial file may remain from either failure point.
        EXPECT_TRUE(test::entriesOf(tempfiles::processFolder()).empty());
    }
}

TEST(AudioExporterTest, SupportedInputsByExtensionOrContent) {
    test::Sandbox box;
    const fs::path m4aContent = box.root() / "recording.bin";
    fs::copy_file(tone("m4a", "-c:a aac"), m4aContent);
    const fs::path textContent = box.root() / "notes.txt";
    test::writeText(textContent, "hello\n");
    // The path does not exist, so this passes on the extension alone, which is matched regardless
    // of case.
    EXPECT_TRUE(AudioExporter::isSupportedInput("/x/Meeting.MP3"));
    EXPECT_TRUE(AudioExporter::isSupportedInput("/x/a.aiff"));
    // A .bin extension says nothing, so this passes on the M4A content inside the file.
    EXPECT_TRUE(AudioExporter::isSupportedInput(m4aContent));
    EXPECT_FALSE(AudioExporter::isSupportedInput(textContent));
    EXPECT_FALSE(AudioExporter::isSupportedInput("/x/missing.ogg"));
}

}  // namespace
}  // namespace vorenta
