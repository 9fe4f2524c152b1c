/*
 * Streams audio into two kinds of file through libavformat: AacFileWriter encodes planar float
 * samples to AAC in an "ipod" (M4A) container, and CafFloatWriter stores interleaved 32-bit float
 * PCM packets in a CAF container without any encoder. Each constructor creates the file and writes
 * its header, undoing everything through close(false) when a step fails. Callers then make any
 * number of write calls followed by one finish(). The destructor passes finished_ to close, so a
 * writer destroyed before finish() succeeded deletes its file. AacFileWriter buffers input in an
 * audio FIFO and hands the encoder whole encoder frames until finish() sends the remainder.
 */
#include "audio/AudioFileWriters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/MediaInput.h"

namespace vorenta::audio {

namespace {

// The errno behind an FFmpeg result or the output's I/O error, 0 when there is none.
int ioErrno(int result, const AVFormatContext* oc) {
    // Checks the call's own result first, then the sticky error of the output's I/O context;
    // AVERROR(ENOSPC) yields ENOSPC. The 4096 bound keeps FFmpeg's tag-based error codes, which
    // are large negative numbers, from being reported as errno values.
    for (int code : {result, oc && oc->pb ? oc->pb->error : 0})
        if (code < 0 && -code < 4096) return -code;  // AVERROR(e) is -e for system errors
    return 0;
}

}  // namespace

namespace fs = std::filesystem;

namespace {

// The error_code overload never throws, so cleanup in close() and in the destructors cannot fail,
// even when the file was never created or is already gone.
void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// 64 kbit/s per channel: transparent enough for speech and what the transcription engines expect
// of a working copy.
constexpr int64_t kAacBitsPerChannel = 64000;

}  // namespace

// Any rate not in the list, 0 included, becomes 48000: 22050 is kept, 37800 is written at 48000.
int aacRateFor(int sourceRate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    for (int r : kRates) {
        if (r == sourceRate) return r;
    }
    return 48000;
}

// The rate goes through aacRateFor and the channel count is clamped to 1–2, so a 6-channel request
// at 37800 Hz produces a stereo 48000 Hz file; callers read sampleRate() and channels() to learn
// the shape write() expects.
AacFileWriter::AacFileWriter(const fs::path& file, int sampleRate, int channels)
    : file_(file), rate_(aacRateFor(sampleRate)), channels_(std::clamp(channels, 1, 2)) {
    quietFfmpegLog();
    // Every setup failure goes through this lambda, which frees whatever has been allocated so far
    // and deletes the partly created file before throwing.
    auto fail = [&](const std::string& what) {
        close(false);
        throw WriterSetupError(what);
    };
    if (avformat_alloc_output_context2(&oc_, nullptr, "ipod", file.c_str()) < 0 || !oc_) {
        fail("no ipod muxer");
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) fail("no aac encoder");
    enc_ = avcodec_alloc_context3(codec);
    if (!enc_) fail("no encoder context");
    enc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc_->sample_rate = rate_;
    av_channel_layout_default(&enc_->ch_layout, channels_);
    enc_->bit_rate = kAacBitsPerChannel * channels_;
    enc_->time_base = AVRational{1, rate_};
    // Containers that keep the codec setup in their header need the encoder to emit it as global
    // extradata, and that flag only counts when set before avcodec_open2.
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_, codec, nullptr) < 0) fail("aac encoder refused the format");
    stream_ = avformat_new_stream(oc_, nullptr);
    if (!stream_) fail("no stream");
    if (avcodec_parameters_from_context(stream_->codecpar, enc_) < 0) fail("no parameters");
    stream_->time_base = enc_->time_base;
    if (avio_open(&oc_->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) fail("cannot create file");
    if (avformat_write_header(oc_, nullptr) < 0) fail("cannot write header");
    // frame_size is only known once the encoder is open; the FIFO starts at four encoder frames,
    // and av_audio_fifo_write enlarges it when more is written.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels_, enc_->frame_size * 4);
    frame_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!fifo_ || !frame_ || !pkt_) fail("out of memory");
}

AacFileWriter::~AacFileWriter() {
    close(finished_);
}

// The I/O handle is closed before the muxer context is freed so the file is flushed and released;
// after finish() the handle is already null and only the contexts are freed.
void AacFileWriter::close(bool keep) {
    if (oc_ && oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
    oc_ = nullptr;
    avcodec_free_context(&enc_);
    if (fifo_) av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    if (!keep) removeQuietly(file_);
}

// planes must hold channels_ pointers, each to at least `frames` samples; the FIFO copies them, so
// the caller's buffers can be reused once this returns. framesIn_ counts frames accepted, not
// frames encoded.
void AacFileWriter::write(const float* const* planes, int frames) {
    if (frames <= 0) return;
    void* const* data = reinterpret_cast<void* const*>(const_cast<float* const*>(planes));
    if (av_audio_fifo_write(fifo_, const_cast<void**>(data), frames) < frames) {
        throw WriterError("fifo write failed");
    }
    framesIn_ += frames;
    encodeFrames(false);
}

void AacFileWriter::writeSilence(int64_t frames) {
    // Both plane pointers share one zero block, which covers mono and stereo because channels_ is
    // at most 2; 10000 frames become writes of 4096, 4096 and 1808.
    std::vector<float> zeros(4096, 0.0f);
    const float* planes[2] = {zeros.data(), zeros.data()};
    while (frames > 0) {
        const int n = static_cast<int>(std::min<int64_t>(frames, 4096));
        write(planes, n);
        frames -= n;
    }
}

// Without `final`, only full encoder frames leave the FIFO; with it, the tail goes out as one
// short last frame. With frame_size 1024 and 2500 frames buffered, two frames are sent and 452
// wait for finish().
void AacFileWriter::encodeFrames(bool final) {
    const int size = enc_->frame_size;
    while (av_audio_fifo_size(fifo_) >= size || (final && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(size, av_audio_fifo_size(fifo_));
        av_frame_unref(frame_);
        frame_->nb_samples = n;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = rate_;
        if (av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_, 0) < 0) {
            throw WriterError("frame allocation failed");
        }
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n) < n) {
            throw WriterError("fifo read failed");
        }
        // pts counts samples in the 1/rate time base, so timestamps run on without gaps across
        // frames.
        frame_->pts = nextPts_;
        nextPts_ += n;
        sendFrame(frame_);
    }
}

// A null frame puts the encoder into draining, after which receive_packet ends with AVERROR_EOF.
// Packets are rescaled because the muxer may change the stream's time base in
// avformat_write_header.
void AacFileWriter::sendFrame(AVFrame* frame) {
    if (avcodec_send_frame(enc_, frame) < 0) throw WriterError("encoder refused a frame");
    for (;;) {
        const int r = avcodec_receive_packet(enc_, pkt_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) throw WriterError("encoding failed");
        av_packet_rescale_ts(pkt_, enc_->time_base, stream_->time_base);
        pkt_->stream_index = stream_->index;
        if (const int w = av_write_frame(oc_, pkt_); w < 0) {
            av_packet_unref(pkt_);
            throw WriterError("write failed", ioErrno(w, oc_));
        }
    }
}

// Order matters: buffered samples, encoder flush, trailer, then closing the file, whose result
// reports late write errors. finished_ is set only after all of these succeed, so any throw leaves
// the file to be removed.
void AacFileWriter::finish() {
    encodeFrames(true);
    sendFrame(nullptr);
    if (const int r = av_write_trailer(oc_); r < 0)
        throw WriterError("trailer failed", ioErrno(r, oc_));
    if (const int r = avio_closep(&oc_->pb); r < 0)
        throw WriterError("close failed", ioErrno(r, nullptr));
    finished_ = true;
}

// No encoder is involved: the stream parameters describe F32LE PCM directly and write() hands raw
// bytes to the muxer. Rate and channel count are used as given.
CafFloatWriter::CafFloatWriter(const fs::path& file, int sampleRate, int channels)
    : file_(file), rate_(sampleRate), channels_(channels) {
    quietFfmpegLog();
    auto fail = [&](const std::string& what) {
        close(false);
        throw WriterSetupError(what);
    };
    if (avformat_alloc_output_context2(&oc_, nullptr, "caf", file.c_str()) < 0 || !oc_) {
        fail("no caf muxer");
    }
    stream_ = avformat_new_stream(oc_, nullptr);
    if (!stream_) fail("no stream");
    AVCodecParameters* par = stream_->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_F32LE;
    par->sample_rate = rate_;
    av_channel_layout_default(&par->ch_layout, channels_);
    par->bits_per_coded_sample = 32;
    // One frame is a 4-byte float per channel, 8 bytes in stereo.
    par->block_align = 4 * channels_;
    par->format = AV_SAMPLE_FMT_FLT;
    stream_->time_base = AVRational{1, rate_};
    if (avio_open(&oc_->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) fail("cannot create file");
    if (avformat_write_header(oc_, nullptr) < 0) fail("cannot write header");
    pkt_ = av_packet_alloc();
    if (!pkt_) fail("out of memory");
}

CafFloatWriter::~CafFloatWriter() {
    close(finished_);
}

void CafFloatWriter::close(bool keep) {
    if (oc_ && oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
    oc_ = nullptr;
    av_packet_free(&pkt_);
    if (!keep) removeQuietly(file_);
}

// interleaved must hold frames × channels_ floats; 1000 stereo frames are 8000 bytes copied into
// one packet whose pts and duration count frames. The pb error check also catches a buffered write
// failure that av_write_frame did not return.
void CafFloatWriter::write(const float* interleaved, int frames) {
    if (frames <= 0) return;
    const int bytes = frames * channels_ * 4;
    if (av_new_packet(pkt_, bytes) < 0) throw WriterError("out of memory");
    std::memcpy(pkt_->data, interleaved, bytes);
    pkt_->pts = pkt_->dts = pts_;
    pkt_->duration = frames;
    pkt_->stream_index = stream_->index;
    pts_ += frames;
    const int r = av_write_frame(oc_, pkt_);
    av_packet_unref(pkt_);
    if (r < 0 || oc_->pb->error < 0) throw WriterError("write failed", ioErrno(r, oc_));
}

// Same order as the AAC writer without the encoder: trailer, then close, with finished_ set last.
void CafFloatWriter::finish() {
    if (const int r = av_write_trailer(oc_); r < 0)
        throw WriterError("trailer failed", ioErrno(r, oc_));
    if (const int r = avio_closep(&oc_->pb); r < 0)
        throw WriterError("close failed", ioErrno(r, nullptr));
    finished_ = true;
}

}  // namespace vorenta::audio
