#pragma once
// The diarization adapter: puts our diarization engine behind DiarizationService.
//
// Construction prepares the engine: the embedding extractor (the online manager), the offline
// manager for `vbx` with its parameters from the model folder (built-in defaults when the folder
// is missing or empty; a folder whose files cannot be read is deleted and the defaults are used,
// as a re-download would replace it). The `lseend` diarizer is created on its first use and
// reused, reset at the start of every call.
//
// diarize(): reads the file as 16 kHz mono, runs the chosen method, labels the speakers
// "Person 1", "Person 2", … in order of first appearance within the call, and attaches the
// embedding of every segment's samples (empty when its sample range is empty). With `vbx` the
// segments keep the engine's order; with `lseend` they are clipped to [0, duration], empty ones
// dropped, and sorted by start (stable). Throws VorentaError for an unreadable file.
//
// One thread at a time (the run's worker).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "engines/diarization/EmbeddingExtractor.h"
#include "engines/diarization/OfflineDiarizer.h"
#include "engines/diarization/OnlineDiarizer.h"
#include "model/DiarizationService.h"
#include "model/SettingsEnums.h"

namespace vorenta {

class NeuralDiarizationService final : public DiarizationService {
public:
    // Prepares the engine from `modelFolder` (see above). Throws VorentaError when the engine
    // cannot be prepared.
    explicit NeuralDiarizationService(const std::filesystem::path& modelFolder);

    std::vector<DiarizedTurn> diarize(const std::filesystem::path& audioURL) override;
    std::vector<float> extractEmbedding(const std::vector<float>& samples) noexcept override;

    // The same as diarize() on samples already at 16 kHz mono.
    std::vector<DiarizedTurn> diarizeSamples(const std::vector<float>& samples);

    DiarizationMethod diarizationMethod = DiarizationMethod::vbx;

private:
    diarization::OnlineDiarizer& lseendDiarizer();

    std::unique_ptr<diarization::EmbeddingExtractor> manager_;
    std::unique_ptr<diarization::OfflineDiarizerManager> offlineManager_;
    std::unique_ptr<diarization::OnlineDiarizer> lseendDiarizer_;
};

// One segment as the engine reports it: its own speaker label and seconds.
struct EngineSegment {
    std::string label;
    double start = 0;
    double end = 0;
};

// The online method's timeline as segments: start = start frame × frame duration raised to 0,
// end = end frame × frame duration lowered to `totalSeconds`; empty segments dropped; sorted by
// start, equal starts keeping their order.
std::vector<EngineSegment> clippedTimelineSegments(
    const std::vector<diarization::SpeakerTimeline>& timeline, double totalSeconds);

// The result list: labels "Person N" by first appearance, each segment with the embedding of
// samples [⌊start·16000⌋ clamped to 0, min(count, ⌊end·16000⌋)) from `embed`, or an empty
// embedding when that range is empty. The order of `segments` is kept.
std::vector<DiarizedTurn> labelledTurns(
    const std::vector<EngineSegment>& segments, const std::vector<float>& samples,
    const std::function<std::vector<float>(const std::vector<float>&)>& embed);

// The diarization model folder: <Application Support>/models/speaker-diarization.
std::filesystem::path diarizationModelFolder();

// Constructs the adapter over the default model folder with `method`; throws VorentaError when
// the engine cannot be prepared (the controller then keeps its placeholder).
std::unique_ptr<DiarizationService> makeNeuralDiarizationService(DiarizationMethod method);

}  // namespace vorenta
