/*
 * Makes the working audio files from a chosen source with FFmpeg. prepareAudio decodes the first
 * audio track through encodeRange into an AAC playback copy, measures that copy with
 * mediaDurationSeconds, replaces it with exportWithReaderWriter's packet copy when the length is
 * off, and can then pass it to denoiseAudio. exportChunk and decodeMonoPCM cut single time ranges
 * through the same audio::decodePcm call. Each output is guarded by RemoveOnFailure, which deletes
 * it unless release() is reached after the last write. FrameProgress turns decoded frame counts
 * into progress reports and cancel checks.
 */
#include "audio/AudioExporter.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriters.h"
#include "audio/MediaInput.h"
#include "audio/ProcessTempFolder.h"
#include "audio/SpeexNoiseSuppressor.h"
#include "platform/FileErrors.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

namespace vorenta {

namespace fs = std::filesystem;
using audio::MediaInput;
using audio::PcmFormat;

namespace {

// The error_code overload swallows deletion errors, so this can run in destructors and catch
// blocks without throwing over an error already in flight; a file that does not exist is simply
// skipped.
void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Removes `file` when the scope is left by an exception.
class RemoveOnFailure {
public:
    explicit RemoveOnFailure(fs::path file) : file_(std::move(file)) {}
    // Runs on every exit, normal or by exception; only an earlier release() spares the file, so
    // release must come after the writer's finish has returned.
    ~RemoveOnFailure() {
        if (!released_) removeQuietly(file_);
    }
    void release() { released_ = true; }

private:
    fs::path file_;
    bool released_ = false;
};

std::string lower(std::string s) {
    // Each byte goes through unsigned char because a negative char passed to std::tolower is
    // undefined; only ASCII letters change in the default C locale.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// index is zero-based and the message shows index + 1; e.g. index 2 with status 4 reads as chunk 3
// with ": 4" at the end.
[[noreturn]] void throwChunkFailed(int index, int status) {
    throw VorentaError(
        AudioExporter::kChunkErrorDomain, AudioExporter::kChunkExportFailedCode,
        "チャンク" + std::to_string(index + 1) + "のエクスポート失敗: " + std::to_string(status));
}

// Decodes [start, end) of `input` into an AAC file of `channels` (1 or 2), followed by silence up
// to `padToFrames` frames when that is larger. Returns the frames decoded from the source.
// Reports `done / total` frames through `progress` scaled into [from, to], and polls its cancel
// flag, at most every `kProgressFrames` frames.
class FrameProgress {
public:
    // totalFrames is the expected count at the output rate; from and to bound the slice of overall
    // progress this pass owns, e.g. 0.0 to 0.5 when denoising follows.
    FrameProgress(const MediaProgress& progress, double totalFrames, double from, double to)
        : progress_(progress), total_(totalFrames), from_(from), to_(to) {}
    // Nothing happens until 65536 frames have gathered since the last report; then checkCancel
    // runs before report, so a cancel leaves through the decode callback. Example: total 480000,
    // from 0, to 0.5, done 240000 gives f 0.5 and reports 0.25; f is capped at 1 when the estimate
    // was short, and a total of 0 reports just from.
    void advance(int64_t frames) {
        done_ += frames;
        if (done_ - lastReport_ < kProgressFrames) return;
        lastReport_ = done_;
        progress_.checkCancel();
        const double f = total_ > 0 ? std::min(1.0, double(done_) / total_) : 0.0;
        progress_.report(from_ + (to_ - from_) * f);
    }

private:
    // 65536 frames, about 1.4 s at 48000 Hz.
    static constexpr int64_t kProgressFrames = 1 << 16;
    // Held by reference: the MediaProgress must outlive this object, as it does in each shown use,
    // where both live on the caller's stack.
    const MediaProgress& progress_;
    double total_, from_, to_;
    int64_t done_ = 0, lastReport_ = 0;
};

int64_t encodeRange(MediaInput& input, audio::AacFileWriter& writer, double start, double end,
                    int64_t padToFrames, FrameProgress* progress = nullptr) {
    // The callback reads one float plane per channel (data[c]) at the writer's rate and channel
    // count, so any resampling and mixing down happen in decodePcm.
    const auto o =
        audio::decodePcm(input, start, end, PcmFormat{writer.sampleRate(), writer.channels(), true},
                         [&](const uint8_t* const* data, int n, int) {
                             writer.write(reinterpret_cast<const float* const*>(data), n);
                             if (progress) progress->advance(n);
                         });
    // Padding is measured from framesWritten, not from the decoded count, so it tops up to the
    // exact target. Example: 10 s at 44100 Hz gives 441000 frames; a track decoded to 9.5 s writes
    // 418950, then 22050 frames of silence. A padToFrames of 0 never pads.
    if (writer.framesWritten() < padToFrames) {
        writer.writeSilence(padToFrames - writer.framesWritten());
    }
    // The decoder's count, silence excluded; both callers here ignore it.
    return o.frames;
}

}  // namespace

// The kind's number doubles as the VorentaError code, so kind and code always agree; status
// travels separately (4, or 0 for the setup cases).
AudioExporter::ExportError::ExportError(Kind kind, int status, std::string description)
    : VorentaError("AudioExporter.ExportError", static_cast<int>(kind), std::move(description)),
      kind_(kind),
      status_(status) {}

AudioExporter::ExportError AudioExporter::ExportError::exportFailed(int status, int err) {
    const std::string folder = paths::temporary().string();
    if (err != 0)
        return ExportError(
            Kind::exportFailed, status,
            "作業用の音声ファイルを書き込めません（" + fileErrorReason(err) + "）: " + folder);
    return ExportError(Kind::exportFailed, status,
                       "作業用の音声ファイルを作れません（一時フォルダーの空き容量と書き込み権限を"
                       "確認してください）: " +
                           folder);
}

// Reported as Kind exportFailed with status 4, so code that switches on kind can tell it from a
// write failure only by its message.
AudioExporter::ExportError AudioExporter::ExportError::emptyAudio() {
    return ExportError(Kind::exportFailed, kStatusFailed,
                       "音声の長さが0秒です（録音された音声が入っていません）");
}

AudioExporter::ExportError AudioExporter::ExportError::noAudioTrack() {
    return ExportError(Kind::noAudioTrack, 0, "音声トラックが見つかりません");
}

AudioExporter::ExportError AudioExporter::ExportError::sessionUnavailable() {
    return ExportError(Kind::sessionUnavailable, 0, "エクスポートセッションの初期化に失敗しました");
}

const std::vector<AudioExporter::InputType>& AudioExporter::supportedInputTypes() {
    // A function-local static, built once on the first call with thread-safe initialisation, so
    // every caller gets the same vector.
    static const std::vector<InputType> kTypes = {
        {"video/mp4", {"mp4", "mpeg4"}},
        {"video/quicktime", {"mov", "qt"}},
        {"video/mpeg", {"mpg", "mpeg", "m2p", "vob"}},
        {"video/x-m4v", {"m4v"}},
        {"audio/mpeg", {"mp3"}},
        {"audio/mp4", {"m4a"}},
        {"audio/aac", {"aac", "adts"}},
        {"audio/x-caf", {"caf"}},
        {"audio/wav", {"wav", "wave"}},
        {"audio/aiff", {"aif", "aiff", "aifc"}},
        {"audio/flac", {"flac"}},
    };
    return kTypes;
}

bool AudioExporter::isSupportedInput(const fs::path& file) {
    std::string ext = file.extension().string();
    // The dot is stripped and the rest lowered, so "Talk.MP3" matches "mp3" without the file being
    // opened; no extension gives an empty string, which matches no entry and falls through to the
    // content check.
    if (!ext.empty()) ext = lower(ext.substr(1));
    for (const auto& t : supportedInputTypes()) {
        if (std::find(t.extensions.begin(), t.extensions.end(), ext) != t.extensions.end()) {
            return true;
        }
    }
    // Content check for files named otherwise: the demuxer FFmpeg picks names the container.
    try {
        MediaInput input(file);
        // Demuxer names are compared as whole strings; the MP4 family demuxer reports its
        // comma-joined list, so that full string is the entry.
        const std::string name = input.format()->iformat->name;
        static const std::array<const char*, 8> kDemuxers = {
            "mov,mp4,m4a,3gp,3g2,mj2", "mpeg", "mp3", "aac", "caf", "wav", "aiff", "flac"};
        return std::find(kDemuxers.begin(), kDemuxers.end(), name) != kDemuxers.end();
    } catch (const VorentaError&) {
        // Any failure to open or probe the file, missing or unreadable alike, counts as
        // unsupported instead of throwing.
        return false;
    }
}

fs::path AudioExporter::makePlaybackURL() {
    return tempfiles::processFolder() / ("vorenta_playback_" + makeUuid() + ".m4a");
}

bool AudioExporter::keepsExportedCopy(double exportedSeconds, double expectedSeconds) {
    // Example: 59.2 s against 60.0 s differs by 0.8 and is kept. prepareAudio's -1.0 for an
    // unmeasurable copy is more than 1 s from any expected length above 0, so it forces the
    // fallback.
    return std::fabs(exportedSeconds - expectedSeconds) <= kDurationToleranceSeconds;
}

fs::path AudioExporter::prepareAudio(const fs::path& sourceURL, bool reduceNoise,
                                     const MediaProgress& progress) {
    // Checked before anything is opened, so a run cancelled at this point creates no file.
    progress.checkCancel();
    // With denoising, encoding reports over [0, 0.5] and denoising is mapped onto [0.5, 1];
    // without it, encoding owns the whole range.
    const double encodeShare = reduceNoise ? 0.5 : 1.0;
    fs::path copy;
    double expected = 0.0;
    double trackEnd = 0.0;
    {
        // The inner scope closes the input and the writer before the copy is measured and possibly
        // replaced.
        MediaInput input(sourceURL);
        if (!input.hasAudio()) throw ExportError::noAudioTrack();
        const double assetDuration = input.bestDuration();
        // Where the track ends on the asset's time line (a track may start late).
        trackEnd = input.trackEnd().value_or(assetDuration);
        // A container length of zero or below is refused before any file is made.
        if (assetDuration <= 0.0) throw ExportError::emptyAudio();
        expected = assetDuration;

        copy = makePlaybackURL();
        // Armed before the writer can create the file, so a throw from writer construction onward
        // removes it.
        RemoveOnFailure guard(copy);
        std::unique_ptr<audio::AacFileWriter> writer;
        try {
            writer = std::make_unique<audio::AacFileWriter>(copy, input.sampleRate(),
                                                            std::min(input.channels(), 2));
        } catch (const audio::WriterSetupError&) {
            throw ExportError::sessionUnavailable();
        }
        try {
            const int rate = writer->sampleRate();
            // The progress total is at the writer's rate, e.g. 60 s at 44100 Hz gives 2646000
            // frames.
            FrameProgress frames(progress, assetDuration * rate, 0.0, encodeShare);
            if (input.durationIsEstimated()) {
                // A guessed duration would cut real audio or add false silence: the copy holds
                // all the audio there is, and that is the length to check against.
                encodeRange(input, *writer, 0.0, std::numeric_limits<double>::infinity(), 0,
                            &frames);
                // Example: 1323000 frames written at 44100 Hz makes expected 30.0 s.
                expected = double(writer->framesWritten()) / rate;
            } else {
                // The copy lasts as long as the asset: the track up to there, then silence.
                const double audioEnd = std::min(assetDuration, trackEnd);
                // Example: 12.34 s at 48000 Hz gives 592320 frames; whatever the track does not
                // fill is silence.
                const auto total = static_cast<int64_t>(std::llround(assetDuration * rate));
                encodeRange(input, *writer, 0.0, audioEnd, total, &frames);
            }
            // A WriterError from write, writeSilence or finish becomes exportFailed carrying the
            // writer's errno, and the guard then deletes the partial copy.
            writer->finish();
        } catch (const audio::WriterError& e) {
            throw ExportError::exportFailed(kStatusFailed, e.errorNumber);
        }
        guard.release();
    }

    // -1 marks a copy that could not be measured; the swallowed probe error leads to the fallback
    // rather than to a failure.
    double exported = -1.0;
    try {
        exported = mediaDurationSeconds(copy);
    } catch (const VorentaError&) {
    }
    if (!keepsExportedCopy(exported, expected)) {
        removeQuietly(copy);
        // The fallback starts again from the source with trackEnd; its copy is not length-checked
        // again and its errors propagate.
        copy = exportWithReaderWriter(sourceURL, trackEnd);
    }

    if (!reduceNoise) {
        progress.report(1.0);
        return copy;
    }
    // Only the denoised copy is handed out, so the intermediate one goes in either case: when
    // denoising fails nobody else would know it exists.
    try {
        // The copy keeps the other members of MediaProgress as given and only the progress
        // callback is remapped, e.g. denoising at 0.4 reports 0.5 + 0.5 × 0.4 = 0.7; the lambda
        // holds progress by reference, which is valid because it runs only inside denoiseAudio.
        MediaProgress second = progress;
        if (progress.progress)
            second.progress = [&progress, encodeShare](double f) {
                progress.report(encodeShare + (1.0 - encodeShare) * f);
            };
        fs::path denoised = denoiseAudio(copy, second);
        removeQuietly(copy);
        return denoised;
    } catch (...) {
        removeQuietly(copy);
        throw;
    }
}

// Remuxes without decoding: audio packets are moved in read order into the "ipod" muxer, the M4A
// flavour of MP4, with the source codec parameters copied as they are, so a codec that muxer
// rejects fails at avformat_write_header.
fs::path AudioExporter::exportWithReaderWriter(const fs::path& sourceURL, double trackDuration) {
    MediaInput input(sourceURL);
    if (!input.hasAudio()) throw ExportError::noAudioTrack();
    AVStream* in = input.audioStream();
    const fs::path out = makePlaybackURL();
    RemoveOnFailure guard(out);

    AVFormatContext* oc = nullptr;
    // Declared before allocation and holding oc by reference, so whatever context exists is freed
    // on any exit, with an open output closed first; avformat_free_context accepts null.
    struct Closer {
        AVFormatContext*& oc;
        ~Closer() {
            if (oc && oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    } closer{oc};
    if (avformat_alloc_output_context2(&oc, nullptr, "ipod", out.c_str()) < 0 || !oc) {
        throw ExportError::sessionUnavailable();
    }
    AVStream* os = avformat_new_stream(oc, nullptr);
    if (!os || avcodec_parameters_copy(os->codecpar, in->codecpar) < 0) {
        throw ExportError::sessionUnavailable();
    }
    // Clearing the tag lets the muxer choose its own instead of keeping the source container's.
    os->codecpar->codec_tag = 0;
    // Only a request: avformat_write_header may change the time base, which is why each packet is
    // rescaled to os->time_base afterwards.
    os->time_base = in->time_base;
    if (avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(oc, nullptr) < 0) {
        throw ExportError::exportFailed(kStatusFailed);
    }

    AVFormatContext* fmt = input.format();
    const double tb = av_q2d(in->time_base);
    // The file's start offset is subtracted so that trackDuration counts from the file's start;
    // e.g. time base 1/44100, pts 441000, origin 0 gives 10.0 s.
    const double origin = input.originSeconds();
    AVPacket* pkt = av_packet_alloc();
    // Declared right after allocation, so av_packet_free runs on every exit, including the throw
    // just below when allocation failed.
    struct PacketFree {
        AVPacket*& p;
        ~PacketFree() { av_packet_free(&p); }
    } freePkt{pkt};
    if (!pkt) throw ExportError::exportFailed(kStatusFailed);
    for (;;) {
        const int r = av_read_frame(fmt, pkt);
        // End of file ends the loop normally; any other negative result is a decode failure.
        if (r == AVERROR_EOF) break;
        if (r < 0) audio::throwAudioDecode(audio::kDecodeFailedCode);
        if (pkt->stream_index != input.audioIndex()) {
            // Packets of other streams are released at once, so each buffer is freed before the
            // next read.
            av_packet_unref(pkt);
            continue;
        }
        // Packets without a pts are copied; copying stops at the first audio packet that starts at
        // or after the track end.
        if (pkt->pts != AV_NOPTS_VALUE && pkt->pts * tb - origin >= trackDuration) {
            av_packet_unref(pkt);
            break;
        }
        pkt->stream_index = os->index;
        av_packet_rescale_ts(pkt, in->time_base, os->time_base);
        // -1 marks the source byte position as unknown, since it means nothing in the new file.
        pkt->pos = -1;
        const int w = av_write_frame(oc, pkt);
        av_packet_unref(pkt);
        if (w < 0) throw ExportError::exportFailed(kStatusFailed);
    }
    // The trailer writes the MP4 index; closing pb here surfaces its errors and leaves it null, so
    // Closer does not close it again.
    if (av_write_trailer(oc) < 0 || avio_closep(&oc->pb) < 0) {
        throw ExportError::exportFailed(kStatusFailed);
    }
    guard.release();
    return out;
}

// Each block is split by channel, each channel's samples go through its own suppressor, and
// writeCommon writes only as many frames as the shortest channel output holds, since a suppressor
// may return a different count than it was given.
fs::path AudioExporter::denoiseAudio(const fs::path& sourceURL, const MediaProgress& progress) {
    MediaInput input(sourceURL);
    if (!input.hasAudio()) audio::throwAudioDecode(audio::kNoAudioTrackCode);
    const int channels = input.channels() >= 2 ? 2 : 1;
    // One suppressor per channel keeps each channel's noise estimate apart.
    std::vector<SpeexNoiseSuppressor> suppressors(channels);

    const fs::path out = tempfiles::processFolder() / ("vorenta_denoised_" + makeUuid() + ".caf");
    std::unique_ptr<audio::CafFloatWriter> writer;
    try {
        writer = std::make_unique<audio::CafFloatWriter>(out, SpeexNoiseSuppressor::kSampleRate,
                                                         channels);
    } catch (const audio::WriterSetupError&) {
        throw ExportError::sessionUnavailable();
    }

    RemoveOnFailure guard(out);
    // Example: a 30 s source gives a progress total of 1440000 frames.
    FrameProgress frames(progress, input.bestDuration() * SpeexNoiseSuppressor::kSampleRate, 0.0,
                         1.0);
    std::vector<std::vector<int16_t>> processed(channels);
    std::vector<float> interleaved;
    // Interleaves frame-major (c0, c1, c0, c1 …) through toFloat into one reused buffer; zero
    // common frames writes nothing.
    auto writeCommon = [&] {
        size_t frames = processed[0].size();
        for (const auto& p : processed) frames = std::min(frames, p.size());
        if (frames == 0) return;
        interleaved.resize(frames * channels);
        for (size_t i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                interleaved[i * channels + c] = SpeexNoiseSuppressor::toFloat(processed[c][i]);
            }
        }
        writer->write(interleaved.data(), static_cast<int>(frames));
    };

    try {
        audio::decodePcm(input, 0.0, std::numeric_limits<double>::infinity(),
                         PcmFormat{SpeexNoiseSuppressor::kSampleRate, channels, true},
                         [&](const uint8_t* const* data, int n, int) {
                             for (int c = 0; c < channels; ++c) {
                                 const auto* f = reinterpret_cast<const float*>(data[c]);
                                 processed[c] = suppressors[c].process({f, size_t(n)});
                             }
                             writeCommon();
                             frames.advance(n);
                         });
        // flush drains what each suppressor still holds after the last block, so the tail is
        // written before finish.
        for (int c = 0; c < channels; ++c) processed[c] = suppressors[c].flush();
        writeCommon();
        writer->finish();
    } catch (const audio::WriterError& e) {
        throw ExportError::exportFailed(kStatusFailed, e.errorNumber);
    }
    guard.release();
    progress.report(1.0);
    return out;
}

std::vector<float> AudioExporter::decodeMonoPCM(const fs::path& asset,
                                                const MediaTimeRange& timeRange,
                                                double sampleRate) {
    // The rate is rounded to whole hertz; anything that rounds to 0 or below, e.g. 0.4, is refused
    // before the file is opened.
    const int rate = static_cast<int>(std::lround(sampleRate));
    if (rate <= 0) audio::throwAudioDecode(audio::kReaderStartFailedCode);
    MediaInput input(asset);
    if (!input.hasAudio()) audio::throwAudioDecode(audio::kNoAudioTrackCode);
    std::vector<float> out;
    // An empty range returns no samples, but only after the file has been opened and checked for
    // audio, so a bad file still throws.
    if (timeRange.isEmpty()) return out;
    const double start = timeRange.startSeconds();
    const double duration = timeRange.durationSeconds();
    // Example: 2.5 s at 16000 Hz reserves 40001 samples, one spare for the resampler.
    out.reserve(static_cast<size_t>(std::ceil(duration * rate)) + 1);
    const auto o = audio::decodePcm(input, start, start + duration, PcmFormat{rate, 1, false},
                                    [&](const uint8_t* const* data, int n, int) {
                                        const auto* f = reinterpret_cast<const float*>(data[0]);
                                        out.insert(out.end(), f, f + n);
                                    });
    // When decoding reached the range end, the length becomes exactly rangeFrames, dropping a
    // surplus resampler sample or filling a short one with 0; when the audio ends first, the
    // samples stop there.
    if (o.coveredEnd) out.resize(static_cast<size_t>(o.rangeFrames), 0.0f);
    return out;
}

fs::path AudioExporter::exportChunk(const fs::path& asset, double startSeconds, double endSeconds,
                                    int index) {
    const MediaTime start = MediaTime::fromSeconds(startSeconds);
    const MediaTime end = MediaTime::fromSeconds(endSeconds);
    // The duration is the difference of the two converted ends, e.g. 1.0 to 2.5 s gives 600 and
    // 1500, so a length of 900.
    return exportChunk(asset, MediaTimeRange{start, MediaTime{end.value - start.value}}, index);
}

fs::path AudioExporter::exportChunk(const fs::path& asset, const MediaTimeRange& timeRange,
                                    int index) {
    MediaInput input(asset);
    if (!input.hasAudio()) audio::throwAudioDecode(audio::kNoAudioTrackCode);
    const double duration = input.bestDuration();
    const double start = timeRange.startSeconds();
    // Example: a 30 s asset with a range of 28 to 35 s gives a 2 s chunk; a range of 31 to 35 s
    // starts at or after the end and throws -2 before any file is made.
    const double end = std::min(timeRange.endSeconds(), duration);
    if (timeRange.isEmpty() || start < 0.0 || start >= end) throwChunkFailed(index, kStatusFailed);

    const fs::path out =
        tempfiles::processFolder() / ("chunk_" + std::to_string(index) + "_" + makeUuid() + ".m4a");
    std::unique_ptr<audio::AacFileWriter> writer;
    try {
        writer = std::make_unique<audio::AacFileWriter>(out, input.sampleRate(),
                                                        std::min(input.channels(), 2));
    } catch (const audio::WriterSetupError&) {
        throw VorentaError(kChunkErrorDomain, kChunkSessionFailedCode,
                           "AVAssetExportSession の初期化に失敗");
    }
    try {
        // No padding: the chunk holds only decoded frames, and none at all counts as a failure.
        encodeRange(input, *writer, start, end, 0);
        // throwChunkFailed throws a VorentaError, not a WriterError, so it is not caught by the
        // handler below.
        if (writer->framesWritten() == 0) throwChunkFailed(index, kStatusFailed);
        writer->finish();
    } catch (const audio::WriterError&) {
        throwChunkFailed(index, kStatusFailed);
    }
    return out;
}

}  // namespace vorenta
