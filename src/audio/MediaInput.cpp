/*
 * Opens a media file with libavformat and decodes a time range of its first audio stream into
 * float PCM, which is handed to a caller's sink in blocks. MediaInput owns the demuxer, picks the
 * audio stream, has the demuxer drop the others and checks the stream's sample rate and channel
 * count; its decoder is opened on first use and kept for later ranges. decodePcm seeks a little
 * before the range, reads and decodes packets and passes each frame to a RangeConverter, which
 * counts positions in source samples, trims to the range, fills a late start with silence and
 * converts with swresample. Failures become VorentaError in the audio-decode domain with fixed
 * codes.
 */
#include "audio/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Error.h"

namespace vorenta::audio {

namespace fs = std::filesystem;

namespace {

// Codes not listed, kNotMediaCode among them, get the last message; shape errors never come here
// because requireSupportedShape builds its own message with the offending value.
const char* decodeMessage(int code) {
    switch (code) {
        case kNoAudioTrackCode:
            return "音声トラックが見つかりません";
        case kReaderStartFailedCode:
            return "この音声の符号化形式には対応していません（デコーダーを開けません）";
        case kDecodeFailedCode:
            return "デコード失敗";
        case kFileMissingCode:
            return "音声ファイルが見つかりません";
        default:
            return "メディアファイルとして読み込めません";
    }
}

// Deleters for the smart pointers, so frames, packets and resampler contexts are freed on every
// exit path, thrown decode errors included.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The seek lands this far before the range start: AAC and MP3 frames overlap their neighbours,
// so the first frame after a seek is only exact once the previous one has been decoded.
constexpr double kSeekPrerollSeconds = 0.2;

}  // namespace

void throwAudioDecode(int code) {
    throw VorentaError(kAudioDecodeDomain, code, decodeMessage(code));
}

// Runs before any buffer is sized from a shape; a stream reporting 0 channels, for example, throws
// kUnsupportedShapeCode with the count in the message.
void requireSupportedShape(int sampleRate, int channels) {
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        throw VorentaError(kAudioDecodeDomain, kUnsupportedShapeCode,
                           "音声の形式に対応していません（サンプリング周波数 " +
                               std::to_string(sampleRate) +
                               " Hz。1 kHz〜768 kHz に対応しています）");
    if (channels < 1 || channels > kMaxChannels)
        throw VorentaError(kAudioDecodeDomain, kUnsupportedShapeCode,
                           "音声の形式に対応していません（チャンネル数 " +
                               std::to_string(channels) + "。1〜64 チャンネルに対応しています）");
}

std::string ffmpegErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Runs once per process whatever the thread: FFmpeg's logging is silenced unless the variable is
// exactly "1". The log level is global to FFmpeg, so it applies to every FFmpeg use in the
// process.
void quietFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* keep = std::getenv("VORENTA_FFMPEG_LOG");
        if (!keep || std::string(keep) != "1") av_log_set_level(AV_LOG_QUIET);
    });
}

// The order of checks decides the code: a path that is not a regular file is kFileMissingCode
// before FFmpeg sees it, and an open or probe failure is kNotMediaCode. A file without audio still
// opens, with audioIndex_ negative; decoder() reports that. The input is closed before a shape
// error leaves, because the destructor does not run for a failed constructor.
MediaInput::MediaInput(const fs::path& file) : path_(file) {
    quietFfmpegLog();
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throwAudioDecode(kFileMissingCode);
    if (avformat_open_input(&fmt_, file.c_str(), nullptr, nullptr) < 0) {
        fmt_ = nullptr;
        throwAudioDecode(kNotMediaCode);
    }
    if (avformat_find_stream_info(fmt_, nullptr) < 0) {
        avformat_close_input(&fmt_);
        throwAudioDecode(kNotMediaCode);
    }
    // Only the first audio stream is used, even when the file has several.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
        if (fmt_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioIndex_ = static_cast<int>(i);
            break;
        }
    }
    // Everything else is dropped by the demuxer instead of being read and thrown away.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
        // With no audio stream at all, every stream is discarded.
        if (static_cast<int>(i) != audioIndex_) fmt_->streams[i]->discard = AVDISCARD_ALL;
    }
    if (audioIndex_ >= 0) {
        try {
            requireSupportedShape(sampleRate(), channels());
        } catch (...) {
            avformat_close_input(&fmt_);
            throw;
        }
    }
}

MediaInput::~MediaInput() {
    avcodec_free_context(&dec_);
    avformat_close_input(&fmt_);
}

// Null when the file has no audio stream.
AVStream* MediaInput::audioStream() const {
    return audioIndex_ >= 0 ? fmt_->streams[audioIndex_] : nullptr;
}

// The container's duration is in AV_TIME_BASE (microsecond) units; unknown or negative values give
// nullopt.
std::optional<double> MediaInput::containerDuration() const {
    if (fmt_->duration == AV_NOPTS_VALUE || fmt_->duration < 0) return std::nullopt;
    return static_cast<double>(fmt_->duration) / AV_TIME_BASE;
}

// Converted from the stream's own time base: 441000 ticks of 1/44100 are 10 s.
std::optional<double> MediaInput::trackDuration() const {
    AVStream* s = audioStream();
    if (!s || s->duration == AV_NOPTS_VALUE || s->duration < 0) return std::nullopt;
    return s->duration * av_q2d(s->time_base);
}

// Measured from the container origin: a stream starting at 0.5 s with 10 s of audio, in a
// container whose origin is 0, ends at 10.5 s. Without a stream start time the duration alone is
// the end.
std::optional<double> MediaInput::trackEnd() const {
    auto d = trackDuration();
    AVStream* s = audioStream();
    if (!d || !s) return std::nullopt;
    if (s->start_time == AV_NOPTS_VALUE) return d;
    return s->start_time * av_q2d(s->time_base) - originSeconds() + *d;
}

// The container's value comes first because for a video it spans every stream.
double MediaInput::bestDuration() const {
    if (auto d = containerDuration()) return *d;
    if (auto d = trackDuration()) return *d;
    return 0.0;
}

// True when FFmpeg derived the duration from the bit rate; decodePcm then neither clips the range
// to trackEnd nor treats a short read as a cut-off file.
bool MediaInput::durationIsEstimated() const {
    return fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
}

// The container's stream parameters, 0 without audio; the opened decoder may report other values.
int MediaInput::sampleRate() const {
    AVStream* s = audioStream();
    return s ? s->codecpar->sample_rate : 0;
}

int MediaInput::channels() const {
    AVStream* s = audioStream();
    return s ? s->codecpar->ch_layout.nb_channels : 0;
}

// Container start time in seconds; timestamps are shifted by it so that position 0 is where the
// container's media begins.
double MediaInput::originSeconds() const {
    if (fmt_->start_time == AV_NOPTS_VALUE) return 0.0;
    return static_cast<double>(fmt_->start_time) / AV_TIME_BASE;
}

// Opened on first use and reused for later ranges, so it must be flushed between ranges, which
// decodePcm does. Each failure frees the half-built context before throwing
// kReaderStartFailedCode, or kNoAudioTrackCode when there is no stream.
AVCodecContext* MediaInput::decoder() {
    if (dec_) return dec_;
    AVStream* s = audioStream();
    if (!s) throwAudioDecode(kNoAudioTrackCode);
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) throwAudioDecode(kReaderStartFailedCode);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, s->codecpar) < 0) {
        avcodec_free_context(&ctx);
        throwAudioDecode(kReaderStartFailedCode);
    }
    // Gives the decoder the stream's time base for the timestamps of the frames it returns, which
    // decodePcm reads as best_effort_timestamp.
    ctx->pkt_timebase = s->time_base;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        throwAudioDecode(kReaderStartFailedCode);
    }
    // The decoder may settle on another shape than the container said (its own header).
    if (ctx->sample_rate > 0 || ctx->ch_layout.nb_channels > 0) {
        try {
            // A value the decoder leaves at 0 falls back to the container's for the check.
            requireSupportedShape(
                ctx->sample_rate > 0 ? ctx->sample_rate : sampleRate(),
                ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : channels());
        } catch (...) {
            avcodec_free_context(&ctx);
            throw;
        }
    }
    dec_ = ctx;
    return dec_;
}

namespace {

// Converts decoded frames to the requested PCM shape and trims them to the range, counting in
// source samples so that the cut does not depend on the resampler.
class RangeConverter {
public:
    // firstSample and endSample are positions in source samples from the track origin, end
    // exclusive; only a reference to the sink is kept, so it must outlive the converter.
    RangeConverter(const PcmFormat& want, int64_t firstSample, int64_t endSample,
                   const PcmSink& sink)
        : want_(want), first_(firstSample), end_(endSample), sink_(sink) {}

    // Only true after the first frame, once the read position reaches the range end; decodePcm
    // stops reading packets then.
    bool done() const { return started_ && pos_ >= end_; }
    int64_t position() const { return pos_; }
    bool started() const { return started_; }
    int64_t framesOut() const { return framesOut_; }
    int outRate() const { return outRate_; }
    int outChannels() const { return outChannels_; }

    // `startSample` is the frame's position in source samples when known (first frame only).
    void push(const AVFrame* frame, std::optional<int64_t> startSample) {
        if (done()) return;
        configure(frame);
        if (!started_) {
            started_ = true;
            // Without a timestamp the first frame is taken to start exactly at the range start.
            // With one, audio starting at sample 2205 for a range from 0 first emits 2205 silent
            // frames.
            const int64_t at = startSample.value_or(first_);
            // Audio that starts after the range start: the gap is silence.
            if (at > first_) pushSilence(frame, std::min(at, end_) - first_);
            pos_ = at;
        }
        // Only the overlap of [pos_, pos_ + n) with [first_, end_) is converted. With first_
        // 44100, a preroll frame at pos_ 35280 and n 1024, `to` is 36304, below `from` 44100, so
        // the frame is skipped and only pos_ advances.
        const int64_t n = frame->nb_samples;
        const int64_t from = std::max<int64_t>(pos_, first_);
        const int64_t to = std::min<int64_t>(pos_ + n, end_);
        if (to > from) convert(frame->extended_data, frame->format, from - pos_, to - from);
        pos_ += n;
    }

    // Drains what the resampler still holds; does nothing when no frame ever arrived.
    void finish() {
        if (!swr_) return;
        emit(nullptr, 0);
    }

private:
    // The resampler is rebuilt only when the frame's rate, sample format or channel layout change.
    // The output rate and channel count are fixed by the first frame or the requested format and
    // kept across rebuilds, so the sink sees one shape throughout.
    void configure(const AVFrame* f) {
        // Frames may change shape mid-stream; each new one is held to the same limits.
        if (!swr_ || f->sample_rate != inRate_ || f->ch_layout.nb_channels != inLayout_.nb_channels)
            requireSupportedShape(f->sample_rate, f->ch_layout.nb_channels);
        AVChannelLayout inLayout;
        // An unspecified order or a missing count gets the default layout for that count (at least
        // one channel), so swresample has a usable layout.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&inLayout, std::max(1, f->ch_layout.nb_channels));
        } else if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0) {
            throwAudioDecode(kDecodeFailedCode);
        }
        const bool same = swr_ && f->sample_rate == inRate_ && f->format == inFormat_ &&
                          av_channel_layout_compare(&inLayout, &inLayout_) == 0;
        if (same) {
            av_channel_layout_uninit(&inLayout);
            return;
        }
        if (swr_) emit(nullptr, 0);  // drain what the old configuration still holds
        av_channel_layout_uninit(&inLayout_);
        // inLayout_ takes ownership of the copy; the previous layout was released just above.
        inLayout_ = inLayout;
        inRate_ = f->sample_rate;
        inFormat_ = f->format;
        if (outRate_ == 0) {
            outRate_ = want_.sampleRate > 0 ? want_.sampleRate : inRate_;
            outChannels_ = want_.channels > 0 ? want_.channels : inLayout_.nb_channels;
        }
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, outChannels_);
        const AVSampleFormat outFmt = want_.planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &outLayout, outFmt, outRate_, &inLayout_,
                                static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr) < 0) {
            throwAudioDecode(kReaderStartFailedCode);
        }
        swr_.reset(raw);
        // Mono output is the plain mean of all channels, 1/6 each for six channels, instead of
        // swresample's own downmix.
        if (outChannels_ == 1 && inLayout_.nb_channels > 1) {
            std::vector<double> matrix(inLayout_.nb_channels, 1.0 / inLayout_.nb_channels);
            swr_set_matrix(raw, matrix.data(), inLayout_.nb_channels);
        }
        if (swr_init(raw) < 0) throwAudioDecode(kReaderStartFailedCode);
        av_channel_layout_uninit(&outLayout);
    }

    // Silence goes through emit like real audio, so it is resampled and counted in framesOut_ the
    // same way. It uses the first frame's format, for which configure has just set up the
    // resampler.
    void pushSilence(const AVFrame* like, int64_t frames) {
        const int ch = inLayout_.nb_channels;
        const auto fmt = static_cast<AVSampleFormat>(like->format);
        constexpr int kBlock = 4096;
        // One reusable block of silence in the source format (unsigned 8-bit silence is 0x80).
        std::vector<uint8_t> buffer(
            static_cast<size_t>(av_samples_get_buffer_size(nullptr, ch, kBlock, fmt, 1)), 0);
        // Planar formats need one pointer per channel, packed formats a single one.
        std::vector<uint8_t*> planes(av_sample_fmt_is_planar(fmt) ? ch : 1, nullptr);
        if (av_samples_fill_arrays(planes.data(), nullptr, buffer.data(), ch, kBlock, fmt, 1) < 0) {
            throwAudioDecode(kDecodeFailedCode);
        }
        av_samples_set_silence(planes.data(), 0, kBlock, ch, fmt);
        while (frames > 0) {
            const int n = static_cast<int>(std::min<int64_t>(frames, kBlock));
            emit(const_cast<const uint8_t**>(planes.data()), n);
            frames -= n;
        }
    }

    // Points into the frame at `offset` samples without copying: packed 16-bit stereo starts 400
    // bytes in for offset 100, planar float 400 bytes into each plane.
    void convert(uint8_t* const* data, int format, int64_t offset, int64_t count) {
        const auto fmt = static_cast<AVSampleFormat>(format);
        const int ch = inLayout_.nb_channels;
        const int bps = av_get_bytes_per_sample(fmt);
        const bool planar = av_sample_fmt_is_planar(fmt);
        ptrs_.assign(planar ? ch : 1, nullptr);
        for (size_t c = 0; c < ptrs_.size(); ++c) {
            ptrs_[c] = data[c] + offset * bps * (planar ? 1 : ch);
        }
        emit(ptrs_.data(), static_cast<int>(count));
    }

    // swr_get_out_samples bounds the output of `count` new samples plus what is buffered; the
    // output store is grown to that bound so one call converts everything. A null `in` drains the
    // resampler.
    void emit(const uint8_t** in, int count) {
        const int cap = swr_get_out_samples(swr_.get(), count);
        if (cap <= 0 && in) return;
        ensureOut(std::max(cap, 1));
        const int got = swr_convert(swr_.get(), outPtrs_.data(), outCap_, in, count);
        if (got < 0) throwAudioDecode(kDecodeFailedCode);
        if (got > 0) {
            sink_(outPtrs_.data(), got, outChannels_);
            framesOut_ += got;
        }
        if (!in) {
            // Draining may need more than one call when the resampler held a lot.
            int more;
            while ((more = swr_convert(swr_.get(), outPtrs_.data(), outCap_, nullptr, 0)) > 0) {
                sink_(outPtrs_.data(), more, outChannels_);
                framesOut_ += more;
            }
        }
    }

    // Grows only; each buffer is reallocated, so earlier outPtrs_ are invalid afterwards. Packed
    // output is one plane of frames × channels floats, planar one plane per channel: 1000 packed
    // stereo frames take one 2000-float plane.
    void ensureOut(int frames) {
        if (frames <= outCap_) return;
        const int planes = want_.planar ? outChannels_ : 1;
        const int perPlane = want_.planar ? frames : frames * outChannels_;
        outStore_.assign(planes, std::vector<float>(perPlane));
        outPtrs_.assign(planes, nullptr);
        for (int p = 0; p < planes; ++p) {
            outPtrs_[p] = reinterpret_cast<uint8_t*>(outStore_[p].data());
        }
        outCap_ = frames;
    }

    PcmFormat want_;
    // The range in source samples, end exclusive; end_ is INT64_MAX for an open-ended range.
    int64_t first_;
    int64_t end_;
    const PcmSink& sink_;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    AVChannelLayout inLayout_{};
    int inRate_ = 0;
    // -1 until the first frame sets a format.
    int inFormat_ = -1;
    int outRate_ = 0;
    int outChannels_ = 0;
    bool started_ = false;
    // Source-sample position of the next frame, counted from the track origin.
    int64_t pos_ = 0;
    int64_t framesOut_ = 0;
    std::vector<const uint8_t*> ptrs_;
    std::vector<std::vector<float>> outStore_;
    std::vector<uint8_t*> outPtrs_;
    // Capacity of outStore_ in frames.
    int outCap_ = 0;

public:
    // Releases the copied layout; swr_ is freed by its deleter.
    ~RangeConverter() { av_channel_layout_uninit(&inLayout_); }
};

}  // namespace

// Decodes [startSeconds, endSeconds) of the input's audio and hands converted blocks to sink,
// returning the output shape and frame counts; an infinite endSeconds reads to the end. The
// decoder persists on the input, so ranges of one file can be decoded one after another.
DecodeOutcome decodePcm(MediaInput& input, double startSeconds, double endSeconds,
                        const PcmFormat& format, const PcmSink& sink) {
    if (!input.hasAudio()) throwAudioDecode(kNoAudioTrackCode);
    AVCodecContext* dec = input.decoder();
    AVFormatContext* fmt = input.format();
    AVStream* stream = input.audioStream();
    // The decoder's rate first, the container's otherwise; every sample position below counts at
    // this rate.
    const int rate = dec->sample_rate > 0 ? dec->sample_rate : input.sampleRate();
    if (rate <= 0) throwAudioDecode(kReaderStartFailedCode);
    const double tb = av_q2d(stream->time_base);
    const double origin = input.originSeconds();

    startSeconds = std::max(0.0, startSeconds);
    // The audio ends where its track says: the last compressed frame of AAC and MP3 is padded
    // beyond it, and those padding samples are not part of the recording.
    if (auto trackEnd = input.trackEnd();
        trackEnd && *trackEnd > 0 && !input.durationIsEstimated()) {
        endSeconds = std::min(endSeconds, *trackEnd);
    }
    // At 48000 Hz a start of 1.00002 s is 48000.96 samples: the nearest frame is 48001, the frame
    // it falls in 48000.
    const int64_t firstSample = format.wholeFrameStart
                                    ? static_cast<int64_t>(std::floor(startSeconds * rate))
                                    : std::llround(startSeconds * rate);
    // The length, not the end, is rounded, so the count is round(duration × rate) whatever the
    // start's rounding: 0.5 s at 44100 Hz is 22050 frames.
    const int64_t endSample =
        std::isfinite(endSeconds)
            ? firstSample + std::llround(std::max(0.0, endSeconds - startSeconds) * rate)
            : std::numeric_limits<int64_t>::max();

    if (endSample <= firstSample) {
        // Nothing to decode: an empty range, or one that starts after the end of the track.
        DecodeOutcome none;
        // The shape reported is the requested one or the source's, as a non-empty decode would
        // report it.
        none.sampleRate = format.sampleRate > 0 ? format.sampleRate : rate;
        none.channels = format.channels > 0 ? format.channels : input.channels();
        none.coveredEnd = true;
        return none;
    }

    // A freshly opened file is already at its start; anything else seeks.
    if (startSeconds > 0 || input.hasBeenRead()) {
        // The target is 0.2 s before the range, shifted by the container origin and floored into
        // the stream's ticks; a start of 1.0 s aims at 0.8 s. AVSEEK_FLAG_BACKWARD lands at or
        // before the target.
        const double target = std::max(0.0, startSeconds - kSeekPrerollSeconds) + origin;
        const auto ts = static_cast<int64_t>(std::floor(target / tb));
        if (av_seek_frame(fmt, input.audioIndex(), ts, AVSEEK_FLAG_BACKWARD) < 0) {
            // When the stream cannot seek, reading restarts at the file start and the converter's
            // position count drops what precedes the range.
            av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BACKWARD);
        }
        // Drops decoder state from before the seek so older frames do not mix in.
        avcodec_flush_buffers(dec);
    }

    // Marked before decoding, so a later call on this input always seeks, even for a start of 0.
    input.markRead();
    RangeConverter conv(format, firstSample, endSample, sink);
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!pkt || !frame) throwAudioDecode(kDecodeFailedCode);

    bool first = true;
    auto drain = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(dec, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throwAudioDecode(kDecodeFailedCode);
            std::optional<int64_t> at;
            // Only the first frame's timestamp anchors the position; later frames advance by their
            // sample counts, so timestamp jitter cannot open gaps or overlaps. Timestamp 220500 in
            // 1/44100 with origin 0 at 44100 Hz is position 220500, 5 s.
            if (first && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
                at = std::llround((frame->best_effort_timestamp * tb - origin) * rate);
            }
            first = false;
            conv.push(frame.get(), at);
            av_frame_unref(frame.get());
        }
    };

    // The failure needs more than 8 errors and more errors than accepted packets: 9 errors after
    // 100 good packets continue, 9 after 5 throw.
    int decodeErrors = 0;
    int decodedPackets = 0;
    while (!conv.done()) {
        const int r = av_read_frame(fmt, pkt.get());
        if (r == AVERROR_EOF) break;
        // Any other failure is a damaged or cut-off file (a demuxer that finds its data missing
        // says so): reported instead of returning a silently short result.
        if (r < 0) throwAudioDecode(kDecodeFailedCode);
        if (pkt->stream_index == input.audioIndex()) {
            const int s = avcodec_send_packet(dec, pkt.get());
            if (s < 0 && s != AVERROR(EAGAIN)) {
                // One damaged packet is skipped, as players do; a stream of them is a failure.
                if (++decodeErrors > 8 && decodeErrors > decodedPackets) {
                    av_packet_unref(pkt.get());
                    throwAudioDecode(kDecodeFailedCode);
                }
            } else {
                ++decodedPackets;
            }
            // Frames are taken after each audio packet, so the loop stops as soon as the range is
            // covered.
            drain();
        }
        av_packet_unref(pkt.get());
    }
    // At end of file a null packet flushes the frames the decoder still holds; skipped when the
    // range is already covered.
    if (!conv.done()) {
        avcodec_send_packet(dec, nullptr);
        drain();
    }
    // Containers that index their samples state the track's length; audio ending well before it
    // is a cut-off file. Durations estimated from the bit rate are too rough for this check.
    const int64_t tolerance = rate;  // one second
    // At 44100 Hz the tolerance is 44100 samples: a range ending at 60 s whose audio stops at 59.5
    // s passes, one stopping at 58 s throws. Open-ended ranges are never checked.
    if (!conv.done() && endSample != std::numeric_limits<int64_t>::max() &&
        fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
        (conv.started() ? conv.position() : firstSample) < endSample - tolerance) {
        throwAudioDecode(kDecodeFailedCode);
    }
    conv.finish();
    // Leave the decoder reusable for another range of the same input.
    avcodec_flush_buffers(dec);

    DecodeOutcome out;
    // When no frame was converted, the shape falls back as for an empty range.
    out.sampleRate =
        conv.outRate() ? conv.outRate() : (format.sampleRate > 0 ? format.sampleRate : rate);
    out.channels = conv.outChannels() ? conv.outChannels()
                                      : (format.channels > 0 ? format.channels : input.channels());
    out.frames = conv.framesOut();
    // False when the audio ended before the range end, within the tolerance.
    out.coveredEnd = conv.done();
    if (endSample != std::numeric_limits<int64_t>::max()) {
        // The range length at the output rate: 44100 source frames resampled to 16000 Hz give
        // 16000, which callers can compare with frames.
        out.rangeFrames = std::llround(double(endSample - firstSample) * out.sampleRate / rate);
    }
    return out;
}

}  // namespace vorenta::audio
