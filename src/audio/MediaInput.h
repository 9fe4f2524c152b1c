#pragma once
// Internal to the audio library: an opened media file with a decoder for its first audio stream,
// and the one decoding loop every reader and exporter of this folder goes through. Times are
// seconds measured from the file's own start (the container's start time), so that a file whose
// timestamps begin at 0.5 s (MPEG program streams) still starts at 0.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;

namespace vorenta::audio {

// Codes of the "AudioDecode" domain used by this library beyond the three of the decoding table:
// the file does not exist, or it exists but is not a media file FFmpeg can open.
inline constexpr const char* kAudioDecodeDomain = "AudioDecode";
inline constexpr int kNoAudioTrackCode = -1;
inline constexpr int kReaderStartFailedCode = -2;
inline constexpr int kDecodeFailedCode = -3;
inline constexpr int kFileMissingCode = -4;
inline constexpr int kNotMediaCode = -5;
// The stream claims a sample rate or channel count no recording has (a damaged or hostile
// header): refused before anything is decoded, since decoding it could run for hours or fill
// the memory.
inline constexpr int kUnsupportedShapeCode = -6;
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 64;

[[noreturn]] void throwAudioDecode(int code);
// Throws "AudioDecode" kUnsupportedShapeCode naming the value when `sampleRate` (hertz) is
// outside [kMinSampleRate, kMaxSampleRate] or `channels` outside [1, kMaxChannels].
void requireSupportedShape(int sampleRate, int channels);

class MediaInput {
public:
    // Opens `file`. Throws VorentaError "AudioDecode" -4 when it does not exist, -5 when FFmpeg
    // cannot read it as media, and -6 when its audio stream claims an unsupported rate or channel
    // count (requireSupportedShape). A file without an audio stream opens; hasAudio() is then
    // false.
    explicit MediaInput(const std::filesystem::path& file);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    bool hasAudio() const { return audioIndex_ >= 0; }
    AVFormatContext* format() const { return fmt_; }
    AVStream* audioStream() const;
    int audioIndex() const { return audioIndex_; }
    const std::filesystem::path& path() const { return path_; }

    // The container's duration in seconds (the longest of its streams), when known.
    std::optional<double> containerDuration() const;
    // The audio stream's own duration in seconds, when the container states it.
    std::optional<double> trackDuration() const;
    // Where the audio stream ends, in seconds from the file's start: its start time plus its
    // duration (a track may begin after the file does), when the container states the duration.
    std::optional<double> trackEnd() const;
    // The container duration, else the track duration, else 0.
    double bestDuration() const;
    // True when FFmpeg only guessed the durations from the bit rate (an MP3 without a frame
    // index, for example): they may be off by seconds and must not cut or pad the audio.
    bool durationIsEstimated() const;
    // The audio stream's native rate and channel count (0 without audio).
    int sampleRate() const;
    int channels() const;
    // The container's start time in seconds (0 when unknown): the origin of every time above.
    double originSeconds() const;

    // Opens the decoder of the audio stream (once). Throws "AudioDecode" -1 without audio and -2
    // when no decoder can be opened for it.
    AVCodecContext* decoder();

    // Whether a decode has moved the read position away from the start of the file.
    bool hasBeenRead() const { return read_; }
    void markRead() { read_ = true; }

private:
    bool read_ = false;
    std::filesystem::path path_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    int audioIndex_ = -1;
};

// The PCM shape a decode delivers: 32-bit float, interleaved or planar, at `sampleRate` (0: the
// stream's rate) with `channels` (0: the stream's count). A mono output is the plain mean of all
// source channels, so a stereo mix neither clips nor changes level for identical channels.
struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    bool planar = false;
    // The first source sample is floor(start × rate) (the frame the start falls in) instead of
    // the nearest one; the waveform counts whole frames this way.
    bool wholeFrameStart = false;
};

struct DecodeOutcome {
    int sampleRate = 0;       // the delivered rate
    int channels = 0;         // the delivered channel count
    int64_t frames = 0;       // frames handed to the sink
    bool coveredEnd = false;  // the stream reached the end of the requested range
    // When coveredEnd: the length of the range (cut at the end of the track) in delivered
    // frames. A resampler may deliver one frame more or less; callers settle on this count.
    int64_t rangeFrames = 0;
};

// Receives decoded audio: `data` holds one pointer (interleaved) or one per channel (planar) of
// `channels` channels; `frames` is at least 1.
using PcmSink = std::function<void(const uint8_t* const* data, int frames, int channels)>;

// Decodes the audio of [startSeconds, endSeconds) to `format` and hands it to `sink` in order.
// A start after 0 seeks (a little before the start, so the decoder is primed) and never decodes
// from the file's beginning; samples before the start and from the end on are cut at source
// sample precision: the range holds round((end - start) × rate) source samples. Audio that begins
// after the range start is preceded by silence. Memory is bounded by one decoded frame. The range
// is cut at the end of the track (padding after the last real sample of AAC and MP3 is not audio).
// Throws "AudioDecode" -1/-2, and -3 when reading the file fails or its data ends more than a
// second before its track says (a cut-off file).
DecodeOutcome decodePcm(MediaInput& input, double startSeconds, double endSeconds,
                        const PcmFormat& format, const PcmSink& sink);

// FFmpeg's text for an error code, for messages that only developers see.
std::string ffmpegErrorText(int code);

// Silences FFmpeg's own console output once per process (VORENTA_FFMPEG_LOG=1 keeps it).
void quietFfmpegLog();

}  // namespace vorenta::audio
