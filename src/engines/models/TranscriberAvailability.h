#pragma once
// Whether the transcriber the settings choose can work on this machine, decided before any
// audio work so that a run that cannot transcribe fails at once, with the way out named.
//
// A Whisper model ("large-v3", …) can work when its folder loads or a source offers it (it is
// then fetched while the run is prepared). The system recogniser ("apple") can work for a turn
// when the turn's language has an installed recogniser model, or when the language detector's
// Whisper model is installed (that engine then recognises the turn). With automatic language and
// no detector, turns are taken as Japanese.
#include <string>

#include "engines/models/ModelSourceConfig.h"
#include "engines/speech/SpeechRecognizerConfig.h"
#include "model/TranscriptionSettings.h"

namespace vorenta::models {

struct TranscriberAvailability {
    bool available = true;
    // The Whisper model folder has to be fetched before the engine is built.
    bool needsDownload = false;
    // Why not, in Japanese, naming the way out; empty when available.
    std::string message;
};

// Reads the file system only (model folders, recogniser models below speech.modelRoot); never
// downloads. `source` tells which Whisper models a source offers.
TranscriberAvailability transcriberAvailability(const TranscriptionSettings& settings,
                                                const ModelSourceConfig& source,
                                                const SpeechRecognizerConfig& speech);

}  // namespace vorenta::models
