#pragma once
// Reading samples out of any media file FFmpeg understands (audio files and the audio of videos).
// Every function works on the file's first audio stream and is safe to call from any thread (each
// call opens its own decoder). Failures throw vorenta::VorentaError with the domain "AudioDecode":
//   -1 "音声トラックが見つかりません"  the file has no audio stream
//   -2 "この音声の符号化形式には対応していません（デコーダーを開けません）"
//        no decoder or converter can be opened for the stream
//   -3 "デコード失敗"  reading or decoding the stream fails (damaged or cut-off file)
//   -4 "音声ファイルが見つかりません"  the file does not exist
//   -5 "メディアファイルとして読み込めません"  the file is not media FFmpeg can open
//   -6 "音声の形式に対応していません（…）"  the stream claims a sample rate outside
//        1 kHz–768 kHz or a channel count outside 1–64 (refused before decoding)
#include <filesystem>
#include <vector>

namespace vorenta {

// The whole audio of `file`, mixed to mono (the mean of all channels) and resampled to
// `sampleRate` hertz with swresample. Holds the whole result in memory: meant for short files and
// for callers that need every sample (waveforms, speaker samples).
std::vector<float> readMonoSamples(const std::filesystem::path& file, int sampleRate);

struct DecodedAudio {
    int sampleRate = 0;  // the stream's native rate, hertz
    int channels = 0;    // the stream's native channel count
    std::vector<float> interleaved;
    size_t frames() const { return channels > 0 ? interleaved.size() / channels : 0; }
};

// The audio of [startSeconds, startSeconds + durationSeconds) at the native rate and channel
// count. Seeks to the start (never decodes from the file's beginning) and returns exactly
// round(durationSeconds × rate) frames when the range lies inside the audio; a range that runs
// past the end returns the frames up to the end, and one that starts after it returns none.
// The first frame is the nearest to the start, or with `wholeFrameStart` the frame the start
// falls in (floor(start × rate)).
DecodedAudio decodeRange(const std::filesystem::path& file, double startSeconds,
                         double durationSeconds, bool wholeFrameStart = false);

// The container's duration in seconds (for a video, the longest of its streams); the audio
// stream's duration when the container states none; 0 when neither is known. Throws -4/-5 only.
double mediaDurationSeconds(const std::filesystem::path& file);

}  // namespace vorenta
