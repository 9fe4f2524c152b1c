#pragma once
// Internal to the audio library: the two files it writes, each streamed so that memory does not
// grow with the length of the audio.
//   AacFileWriter  AAC (libavcodec's native encoder) in an M4A ("ipod" muxer)
//   CafFloatWriter 32-bit float little-endian PCM in a Core Audio Format file
// Both create their file on construction and remove it again when they are destroyed before
// finish() succeeded, so a failed export leaves nothing behind.
#include <cstdint>
#include <filesystem>
#include <stdexcept>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;

namespace vorenta::audio {

// The muxer or encoder could not be set up (nothing was written).
struct WriterSetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Encoding or writing failed after the file was created. `errorNumber` is the errno behind a
// failed write (ENOSPC, EFBIG, EIO, …), 0 when the failure was not the file system's.
struct WriterError : std::runtime_error {
    explicit WriterError(const std::string& what, int err = 0)
        : std::runtime_error(what), errorNumber(err) {}
    int errorNumber = 0;
};

// The rate an AAC copy of audio at `sourceRate` is written at: the source rate when AAC supports
// it, else 48000.
int aacRateFor(int sourceRate);

class AacFileWriter {
public:
    // `channels` is 1 or 2. Throws WriterSetupError.
    AacFileWriter(const std::filesystem::path& file, int sampleRate, int channels);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    // Appends `frames` frames of planar float audio (one pointer per channel). Throws WriterError.
    void write(const float* const* planes, int frames);
    void writeSilence(int64_t frames);
    // Encodes what is buffered, writes the trailer and closes the file. Throws WriterError.
    void finish();

    int64_t framesWritten() const { return framesIn_; }
    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

private:
    void encodeFrames(bool final);
    void sendFrame(AVFrame* frame);
    void close(bool keep);

    std::filesystem::path file_;
    int rate_;
    int channels_;
    AVFormatContext* oc_ = nullptr;
    AVCodecContext* enc_ = nullptr;
    AVStream* stream_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    int64_t framesIn_ = 0;
    int64_t nextPts_ = 0;
    bool finished_ = false;
};

class CafFloatWriter {
public:
    // Throws WriterSetupError.
    CafFloatWriter(const std::filesystem::path& file, int sampleRate, int channels);
    ~CafFloatWriter();
    CafFloatWriter(const CafFloatWriter&) = delete;
    CafFloatWriter& operator=(const CafFloatWriter&) = delete;

    // Appends `frames` interleaved frames. Throws WriterError.
    void write(const float* interleaved, int frames);
    void finish();

private:
    void close(bool keep);

    std::filesystem::path file_;
    int rate_;
    int channels_;
    AVFormatContext* oc_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* pkt_ = nullptr;
    int64_t pts_ = 0;
    bool finished_ = false;
};

}  // namespace vorenta::audio
