#pragma once
// The application's controller: the settings, the transcript, the registered speakers, the cohort,
// the two engines and the published progress of the long operations.
//
// Threads: every public member is called on the owner thread (the one that constructed the
// controller), and observers are notified there. The transcription run and the re-evaluation do
// their work on one worker thread and hand every change of published state back through the
// Executor, whose tasks the owner thread runs. The only value shared across threads is the atomic
// cancel flag; there are no locks.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/CompletionNotifier.h"
#include "core/EngineSlots.h"
#include "core/Executor.h"
#include "core/RunServices.h"
#include "core/TranscriptionObserver.h"
#include "core/TranscriptionRun.h"
#include "core/model/SpeakerMatching.h"
#include "core/model/SpeakerProfile.h"
#include "core/model/SpeakerSegment.h"
#include "core/model/SpeakerStore.h"
#include "core/model/TranscriptionSettings.h"
#include "engines/models/ModelRedownloadFlow.h"

namespace vorenta {

class UserDefaults;

struct ViewModelDependencies {
    Executor& executor;
    RunServices services;
    std::unique_ptr<SpeakerStore> store;
    std::shared_ptr<CompletionNotifier> notifier = std::make_shared<SilentNotifier>();
    // Where settings are read from and every change is written; null keeps them in memory only
    // (the command line, whose flags must not be saved), starting from `initialSettings`.
    UserDefaults* defaults = nullptr;
    TranscriptionSettings initialSettings{};
    // The impostor cohort, read once here.
    std::filesystem::path cohortFile;
};

class TranscriptionViewModel {
public:
    // The engines start as given (normally the placeholders); the registered speakers are loaded
    // from the store and the cohort from its file.
    TranscriptionViewModel(ViewModelDependencies deps, std::unique_ptr<DiarizationService> diarizer,
                           std::unique_ptr<TranscriptionService> transcriber);
    // Cancels a running operation and waits for its worker to stop. Results it had not yet
    // handed over are dropped.
    ~TranscriptionViewModel();
    TranscriptionViewModel(const TranscriptionViewModel&) = delete;
    TranscriptionViewModel& operator=(const TranscriptionViewModel&) = delete;

    void addObserver(TranscriptionObserver* observer);
    void removeObserver(TranscriptionObserver* observer);

    // Settings: a change writes the keys whose stored form changed (when a store is attached).
    const TranscriptionSettings& settings() const { return settings_; }
    void setSettings(const TranscriptionSettings& settings);

    // The file to transcribe. Choosing a different one (or none) discards the working copy.
    const std::optional<std::filesystem::path>& selectedURL() const { return selectedURL_; }
    void setSelectedURL(const std::optional<std::filesystem::path>& url);
    const std::optional<std::filesystem::path>& convertedAudioURL() const {
        return convertedAudioURL_;
    }

    bool isRunning() const { return isRunning_; }
    bool isProcessing() const { return isProcessing_; }
    bool isReevaluatingSpeakers() const { return isReevaluatingSpeakers_; }
    bool isRequestCancel() const { return isRequestCancel_.load(); }
    const std::string& progressText() const { return progressText_; }
    double transcriptionProgress() const { return transcriptionProgress_; }
    std::optional<double> estimatedSecondsRemaining() const { return estimatedSecondsRemaining_; }

    const std::vector<SpeakerSegment>& segments() const { return segments_; }
    // The editors change the transcript through this (not while processing).
    void setSegments(std::vector<SpeakerSegment> rows);

    const std::vector<SpeakerProfile>& knownProfiles() const { return knownProfiles_; }
    void reloadKnownProfiles();
    const std::vector<Embedding>& dummyCohort() const { return *dummyCohort_; }

    // Starts the run over selectedURL on the worker thread; does nothing while one runs. Its
    // outcome arrives through the published state: "完了", "中止" or "エラー: …".
    void transcribeSelectedFile();
    // Re-evaluates every row's speaker on the worker thread; does nothing while busy or without
    // rows. Ends with "話者再評価が完了しました", "中止" or "エラー: …".
    void reevaluateSpeakers();
    // Asks the running operation to stop at its next polling point.
    void requestCancel();

    // Construct the real engines now (model management after a download). Ignored while busy.
    void prepareTranscriber();
    void prepareDiarizer();
    // The model management's download overlay (message, visibility, completion).
    const models::ModelOverlayState& modelOverlay() const { return modelOverlay_; }
    // Deletes the chosen model folders and downloads them again on the worker thread; every step
    // arrives in modelOverlay. The engines are built once on the new models and the placeholders
    // put back, so the next run constructs fresh ones. Ignored while another operation runs.
    void redownloadModels(bool diarization, bool whisper);
    // The start-up check: when a model folder of the current settings is missing, fetches the
    // missing ones as redownloadModels does and returns true; otherwise returns false.
    bool downloadMissingModels();

    // The engines currently held; null while a worker has them.
    const EngineSlots* engines() const { return engines_.get(); }

private:
    class Reporter;
    void notify(PublishedProperty p);
    void setProgressText(std::string text);
    void discardPreparedAudio();
    void finishRun(RunResult result, std::unique_ptr<EngineSlots> engines);
    void post(std::function<void()> task);
    void startWorker(std::function<void()> body);
    void startModelFlow(std::function<void(models::ModelRedownloadFlow&)> body);

    Executor& executor_;
    RunServices services_;
    std::unique_ptr<SpeakerStore> store_;
    std::shared_ptr<CompletionNotifier> notifier_;
    UserDefaults* defaults_;
    TranscriptionSettings settings_;

    std::optional<std::filesystem::path> selectedURL_;
    std::optional<std::filesystem::path> convertedAudioURL_;
    bool isRunning_ = false;
    bool isProcessing_ = false;
    bool isReevaluatingSpeakers_ = false;
    std::atomic<bool> isRequestCancel_{false};
    std::string progressText_;
    double transcriptionProgress_ = 0;
    std::optional<double> estimatedSecondsRemaining_;
    std::vector<SpeakerSegment> segments_;
    std::vector<SpeakerProfile> knownProfiles_;
    std::shared_ptr<const std::vector<Embedding>> dummyCohort_;

    models::ModelOverlayState modelOverlay_;

    std::unique_ptr<EngineSlots> engines_;
    std::vector<TranscriptionObserver*> observers_;
    // Tasks posted by a worker check this first: false once the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread worker_;
};

}  // namespace vorenta
