#pragma once
// The engine's parameters (its "models"), read from the diarization model folder with built-in
// defaults. The folder holds up to three JSON files, named by diarizationModelFileNames():
// - "segmentation.json": the speech-activity detector (keys of SpeechActivityParams);
// - "embedding.json": {"mean": [40 numbers], "projection": [[40 numbers], …]};
// - "clustering.json": the window layout of the offline method and the online clusterer's
//   values (keys of ClusteringParams).
// A missing file or key keeps the default; a file that exists but cannot be read or holds a value
// of the wrong type or size is an error.
#include <filesystem>

#include "engines/diarization/SpeakerEmbedding.h"
#include "engines/diarization/SpeechActivity.h"

namespace vorenta::diarization {

struct ClusteringParams {
    double windowSeconds = 1.5;      // embedding window of both methods
    double stepSeconds = 0.25;       // offline observation step
    size_t maxAgglomerative = 1500;  // at most this many windows enter the agglomerative stage
    double minWindowSpeech = 0.2;    // seconds of speech a window needs
    double initialSplit = 0.55;      // the agglomerative stage stops at threshold × this
    double mergeCosine = 0.93;       // clusters whose raw centroids are this close are one speaker
    double minSpeakerSeconds = 1.0;  // a shorter-heard speaker joins the nearest other one
    double turnPauseSeconds = 0.5;
    double overlapSeconds = 0.5;        // a voice taking over is reported this far back …
    double overlapPauseSeconds = 0.25;  // … when it follows the other after at most this pause //
                                        // a shorter pause between one speaker's segments is bridged
    double onlineFrameSeconds = 0.08;
    double newSpeakerThreshold = 0.55;  // centred cosine below which a frame may open a speaker
    double newSpeakerConfirmSeconds = 0.8;
    double minOnlineSpeech = 0.2;  // seconds of speech in the window before it is trusted
};

struct EngineParameters {
    SpeechActivityParams speech;
    EmbeddingModel embedding = defaultEmbeddingModel();
    ClusteringParams clustering;
};

// Reads the parameters from `folder` (missing folder or files: defaults). Throws VorentaError
// (domain "Diarization") for an unreadable or malformed file.
EngineParameters loadEngineParameters(const std::filesystem::path& folder);

// Writes `p` as the three files into `folder` (created when missing), atomically per file.
void writeEngineParameters(const EngineParameters& p, const std::filesystem::path& folder);

}  // namespace vorenta::diarization
