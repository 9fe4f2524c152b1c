/*
 * Connects the diarization engine to the application's DiarizationService. The constructor
 * prepares the offline manager from the model folder, or from defaults, then builds the embedding
 * extractor from its parameters. diarizeSamples runs either the VBx offline pipeline or the online
 * diarizer, which is built on first use, and turns the result into segments. labelledTurns then
 * names speakers "Person N" in order of first appearance and attaches an embedding of each turn's
 * samples. Audio files are read as mono at kSampleRate.
 */
#include "engines/diarization/NeuralDiarizationService.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "audio/AudioFileReader.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace vorenta {

namespace {

using namespace diarization;

// Returns false for a missing path, a non-directory, an empty folder or a failed listing. Errors
// land in ec rather than throwing.
bool folderHasEntries(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    std::filesystem::directory_iterator it(folder, ec);
    return !ec && it != std::filesystem::directory_iterator();
}

}  // namespace

std::filesystem::path diarizationModelFolder() {
    return paths::appData() / "models" / "speaker-diarization";
}

NeuralDiarizationService::NeuralDiarizationService(const std::filesystem::path& modelFolder) {
    offlineManager_ = std::make_unique<OfflineDiarizerManager>(OfflineDiarizerConfig{});
    if (folderHasEntries(modelFolder)) {
        try {
            offlineManager_->prepareModels(modelFolder);
        } catch (const VorentaError&) {
            // A damaged model folder is replaced, just as a forced download would replace it.
            std::error_code ec;
            // Removal errors are ignored through ec, and the defaults are used whatever the
            // removal achieved.
            std::filesystem::remove_all(modelFolder, ec);
            offlineManager_->prepareDefaultModels();
        }
    } else {
        offlineManager_->prepareDefaultModels();
    }
    // This must come after the models are prepared, because the extractor is constructed from
    // whichever parameters the manager holds at this point.
    manager_ = std::make_unique<EmbeddingExtractor>(offlineManager_->parameters());
}

OnlineDiarizer& NeuralDiarizationService::lseendDiarizer() {
    // Built on the first online run and kept. diarizeSamples resets it before every run.
    if (!lseendDiarizer_)
        lseendDiarizer_ =
            std::make_unique<OnlineDiarizer>(TimelineConfig{}, offlineManager_->parameters());
    return *lseendDiarizer_;
}

std::vector<DiarizedTurn> NeuralDiarizationService::diarize(const std::filesystem::path& audioURL) {
    return diarizeSamples(readMonoSamples(audioURL, kSampleRate));
}

std::vector<EngineSegment> clippedTimelineSegments(const std::vector<SpeakerTimeline>& timeline,
                                                   double total) {
    std::vector<EngineSegment> raw;
    for (const auto& speaker : timeline)
        for (const auto& seg : speaker.segments) {
            // Frame indices times frameDuration give seconds, clipped to [0, total]. For example,
            // frames 10 to 20 at 0.08 s become 0.8 to 1.6 s. A segment left empty by clipping is
            // dropped.
            const double start = std::max(0.0, seg.startFrame * seg.frameDuration);
            const double end = std::min(total, seg.endFrame * seg.frameDuration);
            if (start < end) raw.push_back({seg.label, start, end});
        }
    // The stable sort keeps segments with equal starts in speaker order.
    std::stable_sort(raw.begin(), raw.end(), [](const EngineSegment& a, const EngineSegment& b) {
        return a.start < b.start;
    });
    return raw;
}

std::vector<DiarizedTurn> labelledTurns(
    const std::vector<EngineSegment>& segments, const std::vector<float>& samples,
    const std::function<std::vector<float>(const std::vector<float>&)>& embed) {
    std::map<std::string, std::string> labels;
    std::vector<DiarizedTurn> out;
    out.reserve(segments.size());
    for (const auto& s : segments) {
        auto it = labels.find(s.label);
        if (it == labels.end())
            it = labels.emplace(s.label, "Person " + std::to_string(labels.size() + 1)).first;
        // Seconds are truncated to sample indices and clamped to the buffer; 1.25 s gives 20000.
        // An empty range leaves the embedding empty.
        const double lowerD = std::max(0.0, std::trunc(s.start * kSampleRate));
        const double upperD =
            std::min(static_cast<double>(samples.size()), std::trunc(s.end * kSampleRate));
        std::vector<float> embedding;
        if (lowerD < upperD) {
            const auto lower = static_cast<long>(lowerD), upper = static_cast<long>(upperD);
            embedding = embed(std::vector<float>(samples.begin() + lower, samples.begin() + upper));
        }
        const auto start = MediaTime::fromSeconds(s.start);
        const auto end = MediaTime::fromSeconds(s.end);
        // The range is stored as the start plus a duration, taken as the difference of the two
        // converted values.
        out.push_back({it->second, std::move(embedding),
                       MediaTimeRange{start, MediaTime{end.value - start.value, kMediaTimescale}}});
    }
    return out;
}

std::vector<DiarizedTurn> NeuralDiarizationService::diarizeSamples(
    const std::vector<float>& samples) {
    const double total = static_cast<double>(samples.size()) / kSampleRate;
    std::vector<EngineSegment> raw;
    if (diarizationMethod == DiarizationMethod::vbx) {
        for (const auto& s : offlineManager_->process(samples))
            raw.push_back({s.speakerId, s.startSeconds, s.endSeconds});
    } else {
        auto& d = lseendDiarizer();
        // Clears the state of any earlier run so that timelines do not carry over between
        // recordings.
        d.reset();
        d.process(samples, kSampleRate);
        raw = clippedTimelineSegments(d.timeline(total), total);
    }
    return labelledTurns(
        raw, samples, [this](const std::vector<float>& slice) { return extractEmbedding(slice); });
}

std::vector<float> NeuralDiarizationService::extractEmbedding(
    const std::vector<float>& samples) noexcept {
    // Any exception becomes an empty embedding, so one unreadable slice does not fail the whole
    // diarization.
    try {
        return manager_->embedding(samples.data(), samples.size());
    } catch (...) {
        return {};
    }
}

std::unique_ptr<DiarizationService> makeNeuralDiarizationService(DiarizationMethod method) {
    auto service = std::make_unique<NeuralDiarizationService>(diarizationModelFolder());
    service->diarizationMethod = method;
    return service;
}

}  // namespace vorenta
