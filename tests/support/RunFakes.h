#pragma once
// Scripted engines for the run's tests: they answer from a script and record every call, and they
// count how many engines are alive so a test can tell whether two were ever resident together.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RunServices.h"
#include "model/DiarizationService.h"
#include "model/TranscriptionService.h"
#include "platform/Error.h"

namespace vorenta::test {

struct TranscribeCall {
    int chunk = 0;  // index of the diarization before it
    int index = 0;  // call number within the run
    bool detect = false;
    std::string language;
    size_t samples = 0;
    double rangeSeconds = 0;
};

// Shared by all fakes of one test. Only the worker thread touches it during a run.
struct EngineLog {
    int liveTranscribers = 0;
    int liveDiarizers = 0;
    int maxLive = 0;
    int transcribersMade = 0;
    int diarizersMade = 0;
    int diarizeCalls = 0;
    std::vector<TranscribeCall> calls;

    void live(int dt, int dd) {
        liveTranscribers += dt;
        liveDiarizers += dd;
        maxLive = std::max(maxLive, liveTranscribers + liveDiarizers);
    }
};

using DiarizeScript = std::function<std::vector<DiarizedTurn>(int chunk)>;
using TranscribeScript = std::function<TranscriptionResult(const TranscribeCall&)>;
using EmbedScript = std::function<std::vector<float>(const std::vector<float>& samples)>;

class FakeTranscriber final : public TranscriptionService {
public:
    FakeTranscriber(std::shared_ptr<EngineLog> log, TranscribeScript script, bool whisper)
        : log_(std::move(log)), script_(std::move(script)), whisper_(whisper) {
        ++log_->transcribersMade;
        log_->live(1, 0);
    }
    ~FakeTranscriber() override { log_->live(-1, 0); }
    bool usesWhisperEngine() const override { return whisper_; }
    TranscriptionResult transcribe(const std::vector<float>& samples, const MediaTimeRange& range,
                                   bool detect, const std::string& language, double) override {
        TranscribeCall c{log_->diarizeCalls - 1,
                         static_cast<int>(log_->calls.size()),
                         detect,
                         language,
                         samples.size(),
                         range.durationSeconds()};
        log_->calls.push_back(c);
        return script_(c);
    }

private:
    std::shared_ptr<EngineLog> log_;
    TranscribeScript script_;
    bool whisper_;
};

class FakeDiarizer final : public DiarizationService {
public:
    FakeDiarizer(std::shared_ptr<EngineLog> log, DiarizeScript script, EmbedScript embed)
        : log_(std::move(log)), script_(std::move(script)), embed_(std::move(embed)) {
        ++log_->diarizersMade;
        log_->live(0, 1);
    }
    ~FakeDiarizer() override { log_->live(0, -1); }
    std::vector<DiarizedTurn> diarize(const std::filesystem::path&) override {
        return script_(log_->diarizeCalls++);
    }
    std::vector<float> extractEmbedding(const std::vector<float>& samples) noexcept override {
        return embed_ ? embed_(samples) : std::vector<float>{};
    }

private:
    std::shared_ptr<EngineLog> log_;
    DiarizeScript script_;
    EmbedScript embed_;
};

class FakeEngineFactory final : public EngineFactory {
public:
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    DiarizeScript diarize = [](int) { return std::vector<DiarizedTurn>{}; };
    TranscribeScript transcribe = [](const TranscribeCall&) { return TranscriptionResult{}; };
    EmbedScript embed;
    bool whisper = false;
    // When set, constructing that engine fails with this description (a missing model).
    std::string transcriberError, diarizerError;
    // When set, the run is told before any audio work that no transcriber can be built.
    std::optional<std::string> unavailable;
    std::optional<std::string> transcriberUnavailable(const TranscriptionSettings&) override {
        return unavailable;
    }

    std::unique_ptr<TranscriptionService> makeTranscriber(const TranscriptionSettings&) override {
        if (!transcriberError.empty()) throw VorentaError("Engine", -1, transcriberError);
        return std::make_unique<FakeTranscriber>(log, transcribe, whisper);
    }
    std::unique_ptr<DiarizationService> makeDiarizer(const TranscriptionSettings&) override {
        if (!diarizerError.empty()) throw VorentaError("Engine", -1, diarizerError);
        return std::make_unique<FakeDiarizer>(log, diarize, embed);
    }
};

inline DiarizedTurn turn(const std::string& label, double start, double end,
                         std::vector<float> embedding = {1, 0, 0}) {
    return {label, std::move(embedding), MediaTimeRange::fromSeconds(start, end - start)};
}

inline TranscriptionResult said(const std::string& text, std::optional<std::string> language) {
    TranscriptionResult r;
    r.segments.push_back({text, 0.0, 1.0, {}});
    r.language = std::move(language);
    return r;
}

// The real audio layer, recording what the run asks of it; an export status can be forced for
// one chunk.
class RecordingAudio final : public RunAudio {
public:
    explicit RecordingAudio(std::shared_ptr<RunAudio> real) : real_(std::move(real)) {}
    std::vector<MediaTimeRange> exports;
    std::vector<MediaTimeRange> decodes;
    int failExportIndex = -1;
    int failExportStatus = kExportStatusFailed;
    std::filesystem::path lastPrepared;  // written on the thread that prepares

    std::filesystem::path prepareAudio(const std::filesystem::path& s, bool r,
                                       const MediaProgress& progress) override {
        lastPrepared = real_->prepareAudio(s, r, progress);
        return lastPrepared;
    }
    double durationSeconds(const std::filesystem::path& f) override {
        return real_->durationSeconds(f);
    }
    ChunkExport exportChunk(const std::filesystem::path& source, const MediaTimeRange& range,
                            int index) override {
        exports.push_back(range);
        if (index == failExportIndex) return {{}, failExportStatus};
        return real_->exportChunk(source, range, index);
    }
    std::vector<float> decodeMonoPCM(const std::filesystem::path& f, const MediaTimeRange& range,
                                     int rate) override {
        decodes.push_back(range);
        return real_->decodeMonoPCM(f, range, rate);
    }
    std::optional<std::filesystem::path> playbackFile() override { return std::nullopt; }

private:
    std::shared_ptr<RunAudio> real_;
};

}  // namespace vorenta::test
