#pragma once
// The collaborators of the transcription run and the speaker re-evaluation, behind small
// interfaces so that the run's own logic can be driven with scripted engines. makeRunServices()
// (RunServicesDefault.cpp) wires the real audio layer, engines and text pipeline.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/MediaProgress.h"
#include "model/DiarizationService.h"
#include "model/MediaTime.h"
#include "model/TranscribeSegment.h"
#include "model/TranscriptionService.h"
#include "model/TranscriptionSettings.h"
#include "text/ChunkText.h"

namespace vorenta {

// Final states of a chunk export, numbered as the media framework numbers them.
inline constexpr int kExportStatusCompleted = 3;
inline constexpr int kExportStatusFailed = 4;

// Media work. Every operation but playbackFile runs on the calling (worker) thread and blocks until
// done.
class RunAudio {
public:
    virtual ~RunAudio() = default;
    // The working copy of `source` (optionally noise-suppressed), a new temporary file.
    // `progress` hears the fraction done and may cancel (OperationCancelled, nothing left behind).
    // Throws VorentaError with the audio layer's Japanese description.
    virtual std::filesystem::path prepareAudio(const std::filesystem::path& source,
                                               bool reduceNoise, const MediaProgress& progress) = 0;
    // Duration of a media file in seconds. Throws VorentaError.
    virtual double durationSeconds(const std::filesystem::path& file) = 0;
    // Exports `range` of `source` as chunk `index` ("chunk_<index>_<UUID>.m4a" in the temporary
    // folder). Returns the file and the final export status (kExportStatusCompleted on success).
    // Throws VorentaError when the exporter reports an error of its own; a status other than
    // completed without one is returned as such, and then no file is left behind.
    struct ChunkExport {
        std::filesystem::path file;
        int status = kExportStatusCompleted;
    };
    virtual ChunkExport exportChunk(const std::filesystem::path& source,
                                    const MediaTimeRange& range, int index) = 0;
    // Mono float samples of `range` at `sampleRate` Hz. Throws VorentaError.
    virtual std::vector<float> decodeMonoPCM(const std::filesystem::path& file,
                                             const MediaTimeRange& range, int sampleRate) = 0;
    // The temporary audio store's current playback copy, when one is set. Owner thread only:
    // the controller reads it there and hands the value to its worker.
    virtual std::optional<std::filesystem::path> playbackFile() = 0;
};

// Construction of the real engines. Both may throw; a run then ends with that error.
class EngineFactory {
public:
    virtual ~EngineFactory() = default;
    // The adapter chosen by settings.whisperModel ("apple": the system recogniser).
    virtual std::unique_ptr<TranscriptionService> makeTranscriber(
        const TranscriptionSettings& settings) = 0;
    // The diarization adapter with settings.diarizationMethod applied.
    virtual std::unique_ptr<DiarizationService> makeDiarizer(
        const TranscriptionSettings& settings) = 0;
    // Asked before any audio work: nothing when makeTranscriber can succeed for these settings
    // (possibly after fetching a model), otherwise the Japanese message naming the way out —
    // also when the engines' configuration holds a value that cannot work. Reads the file system
    // and the configuration only.
    virtual std::optional<std::string> transcriberUnavailable(const TranscriptionSettings&) {
        return std::nullopt;
    }
};

// The text clean-up the run applies to every speaker turn.
class TextPipeline {
public:
    virtual ~TextPipeline() = default;
    // Re-reads the custom dictionary so that edits made since the last run apply. Owner thread,
    // before the run starts.
    virtual void reloadDictionary() = 0;
    // The texts and timed pieces of one turn (see processChunkText). Worker thread.
    virtual ChunkTextResult processTurn(const std::vector<TranscribeSegment>& segments,
                                        double chunkOffset, double spanStart, double spanEnd,
                                        const ChunkTextOptions& options) = 0;
};

struct RunServices {
    std::shared_ptr<RunAudio> audio;
    std::shared_ptr<EngineFactory> engines;
    std::shared_ptr<TextPipeline> text;
};

// The real collaborators.
RunServices makeRunServices();

}  // namespace vorenta
