#pragma once
// What the export writers need to know besides the rows: plain values the caller (the
// controller, the command line) fills in, so the writers never reach into application state.
#include <filesystem>
#include <optional>
#include <string>

#include "export/SegmentAcoustics.h"
#include "model/TranscriptionSettings.h"

namespace vorenta {

struct ExportContext {
    TranscriptionSettings settings;
    // The selected source file (its name appears in the documents); empty when none is selected.
    std::filesystem::path sourceFile;
    // The working audio copy the rows' times refer to; empty when there is none. The JSON
    // export reads its format and, with audio metadata, analyses its ranges.
    std::filesystem::path workingAudio;
    // Duration of the working copy in seconds.
    double totalAudioDuration = 0;
    // The working copy's format as recorded when it still existed (a saved transcript); used
    // when `workingAudio` is empty or gone.
    std::optional<AudioFormatInfo> workingAudioFormat;
};

// The "engine" identifier of the JSON export: "SpeechAnalyzer" for the system recogniser,
// "whisper-ggml" for the Whisper engine.
std::string exportEngineName(TranscriberType type);

// The application's name as the documents state it (its version is applicationVersion() of
// platform/Version.h).
inline constexpr const char* kApplicationName = "Vorenta";

}  // namespace vorenta
