#pragma once
// The working copy of a chosen file and the pieces a run cuts from it. Every function is static,
// keeps no state, blocks until done and may run on any thread (each call opens its own files).
// Files are created in the process's own temporary folder (tempfiles::processFolder()), so that
// what a killed process leaves is removed at the next start; each is named with a new UUID:
//   playback copy  "vorenta_playback_<UUID>.m4a"  AAC in an M4A
//   denoised copy  "vorenta_denoised_<UUID>.caf"  32-bit float PCM, 48000 Hz, 1 or 2 channels
//   chunk          "chunk_<index>_<UUID>.m4a"     one time range of the working copy, AAC
// A failing operation removes the file it was writing: after any error nothing of it remains.
#include <filesystem>
#include <string>
#include <vector>

#include "audio/MediaProgress.h"
#include "model/MediaTime.h"
#include "platform/Error.h"

namespace vorenta {

class AudioExporter {
public:
    // The error of preparing the working copy. Domain "AudioExporter.ExportError", the code is
    // the case's number below.
    class ExportError : public VorentaError {
    public:
        enum class Kind { exportFailed = 0, noAudioTrack = 1, sessionUnavailable = 2 };
        // Writing the copy failed: "作業用の音声ファイルを書き込めません（<reason>）: <folder>"
        // with the reason of `err` (an errno: disk full, read-only, …), or, when no errno is
        // known (0), "作業用の音声ファイルを作れません（…を確認してください）: <folder>".
        static ExportError exportFailed(int status, int err = 0);
        // The source holds no audio at all (a header without samples):
        // "音声の長さが0秒です（録音された音声が入っていません）". Kind exportFailed, status 4.
        static ExportError emptyAudio();
        // "音声トラックが見つかりません"
        static ExportError noAudioTrack();
        // "エクスポートセッションの初期化に失敗しました"
        static ExportError sessionUnavailable();

        Kind kind() const { return kind_; }
        int status() const { return status_; }

    private:
        ExportError(Kind kind, int status, std::string description);
        Kind kind_;
        int status_;
    };

    // Export status values carried by the errors: completed 3, failed 4.
    static constexpr int kStatusCompleted = 3;
    static constexpr int kStatusFailed = 4;
    // Domain and codes of the chunk export errors.
    static constexpr const char* kChunkErrorDomain = "ExportError";
    static constexpr int kChunkSessionFailedCode = -1;  // "AVAssetExportSession の初期化に失敗"
    static constexpr int kChunkExportFailedCode = -2;  // "チャンク<n>のエクスポート失敗: <status>"

    // One accepted input type: its MIME type and the file extensions (lower case, no dot).
    struct InputType {
        std::string mimeType;
        std::vector<std::string> extensions;
    };
    // The eleven accepted types in the chooser's order: MPEG-4 movie, QuickTime movie, MPEG
    // program stream, protected MPEG-4 video, MP3, M4A, AAC, CAF, WAVE, AIFF, FLAC.
    static const std::vector<InputType>& supportedInputTypes();
    // True when the file's extension (any case) belongs to an accepted type, or, for a file with
    // another or no extension, when FFmpeg recognises its content as one of those containers.
    static bool isSupportedInput(const std::filesystem::path& file);

    // The working copy of `sourceURL`: its first audio track as AAC in an M4A, exactly as long as
    // the source's container duration (a shorter track is followed by silence, a longer one cut);
    // stereo or mono (sources of 3 or more channels are mixed to stereo). When the copy's length
    // is off by more than 1.0 s it is made again by exportWithReaderWriter. With `reduceNoise`
    // the copy is denoised and only the denoised ".caf" is returned and kept (the
    // intermediate copy is removed also when denoising fails).
    // Throws ExportError (noAudioTrack; emptyAudio for audio of zero length; exportFailed(4)
    // for a write failure; sessionUnavailable when no encoder or muxer can be set up) and the
    // "AudioDecode" errors of a missing, non-media or damaged source.
    // `progress` hears the fraction done (encoding, then denoising, as halves when both run) and
    // may cancel between blocks: then nothing is left behind and OperationCancelled is thrown.
    static std::filesystem::path prepareAudio(const std::filesystem::path& sourceURL,
                                              bool reduceNoise, const MediaProgress& progress = {});

    // The fallback copy: the first audio track's compressed packets up to `trackDuration` seconds
    // from the file's start (where the track ends), put into a new playback copy without
    // decoding. Throws noAudioTrack, and
    // exportFailed(4) when the codec cannot be stored in an M4A or writing fails.
    static std::filesystem::path exportWithReaderWriter(const std::filesystem::path& sourceURL,
                                                        double trackDuration);

    // Noise suppression of a whole file: decoded to 48000 Hz float with 2 channels when the source
    // has 2 or more (mixed down by the converter) and 1 otherwise, each channel through its own
    // SpeexNoiseSuppressor, written as the denoised copy with the source's exact length. Memory
    // stays bounded by one block. Throws the decoding errors, the suppressor's error, and
    // exportFailed(4) when the output cannot be written.
    // `progress` as for prepareAudio; the output is removed on any failure or cancel.
    static std::filesystem::path denoiseAudio(const std::filesystem::path& sourceURL,
                                              const MediaProgress& progress = {});

    // The samples of `timeRange` of `asset`, mono (the mean of the channels), at `sampleRate`
    // hertz: exactly round(duration × sampleRate) samples when the range lies inside the audio,
    // those up to the end when it runs past it, none when it starts after it. Seeks to the start.
    // Throws the "AudioDecode" errors (-1 without an audio track).
    static std::vector<float> decodeMonoPCM(const std::filesystem::path& asset,
                                            const MediaTimeRange& timeRange, double sampleRate);

    // Writes the chunk file of `timeRange` (clipped to the end of `asset`) and returns it.
    // Throws "ExportError" -1 when no encoder or muxer can be set up, -2 ("チャンク" + index + 1 +
    // "のエクスポート失敗: 4") when the range is empty, starts at or after the end, or writing
    // fails; decoding errors of the asset are passed on.
    static std::filesystem::path exportChunk(const std::filesystem::path& asset,
                                             const MediaTimeRange& timeRange, int index);
    // The same from a start and an end in seconds, each taken to timescale 600.
    static std::filesystem::path exportChunk(const std::filesystem::path& asset,
                                             double startSeconds, double endSeconds, int index);

    // A new, not yet existing playback copy location.
    static std::filesystem::path makePlaybackURL();

    // Whether an exported copy of `exportedSeconds` is kept against the `expectedSeconds` it
    // should last: a difference of at most 1.0 s keeps it.
    static bool keepsExportedCopy(double exportedSeconds, double expectedSeconds);
    static constexpr double kDurationToleranceSeconds = 1.0;
};

}  // namespace vorenta
