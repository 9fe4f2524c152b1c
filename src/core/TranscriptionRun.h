#pragma once
// One transcription run, from a chosen file to the rows the controller publishes. Runs entirely
// on the calling (worker) thread; it shares nothing with the controller but the cancel flag, and
// reports its progress through RunReporter.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/EngineSlots.h"
#include "core/RunServices.h"
#include "model/SpeakerMatching.h"
#include "model/SpeakerProfile.h"
#include "model/SpeakerSegment.h"
#include "model/TranscriptionSettings.h"

namespace vorenta {

// Progress of a run, called on the worker thread; the controller hands each value over to its
// owner thread.
class RunReporter {
public:
    virtual ~RunReporter() = default;
    virtual void progressText(const std::string& text) = 0;
    // Fraction done (0–1) and the remaining-time estimate in seconds (absent while unknown).
    virtual void progress(double fraction, std::optional<double> secondsRemaining) = 0;
    // The working copy was made; it outlives the run (playback, re-evaluation).
    virtual void convertedAudio(const std::filesystem::path& file) = 0;
    // The working copy's duration in seconds, once known.
    virtual void audioDuration(double /*seconds*/) {}
};

struct RunRequest {
    std::filesystem::path source;
    TranscriptionSettings settings;
    std::vector<SpeakerProfile> knownProfiles;
    std::shared_ptr<const std::vector<Embedding>> cohort;
    // The playback copy, the re-evaluation's fallback when the working copy is gone.
    std::optional<std::filesystem::path> playbackFile;
};

struct RunResult {
    enum class Status { completed, cancelled, failed };
    Status status = Status::completed;
    std::vector<SpeakerSegment> rows;  // what to publish (empty and unpublished on failure)
    std::string errorDescription;      // the error's Japanese description on failure
};

// Runs the whole transcription. Cancellation is honoured before each chunk, during turn merging,
// before each turn and after the turns of a chunk; a cancelled run returns the rows of the chunks
// completed so far. Any failure of preparation, duration, export, decoding or recognition ends the
// run with status failed; a diarization failure only empties that chunk. The engines in `engines`
// are constructed and released chunk by chunk and are placeholders again when this returns.
RunResult runTranscription(const RunRequest& request, EngineSlots& engines,
                           const RunServices& services, RunReporter& reporter,
                           const std::atomic<bool>& cancel);

}  // namespace vorenta
