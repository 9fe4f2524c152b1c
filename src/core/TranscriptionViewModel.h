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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/CompletionNotifier.h"
#include "core/EngineSlots.h"
#include "core/Executor.h"
#include "core/RunServices.h"
#include "core/TranscriptionObserver.h"
#include "core/TranscriptionRun.h"
#include "dictionary/CustomDictionaryStore.h"
#include "engines/models/ModelRedownloadFlow.h"
#include "export/TranscriptDocument.h"
#include "export/TranscriptExport.h"
#include "model/SpeakerMatching.h"
#include "model/SpeakerProfile.h"
#include "model/SpeakerSegment.h"
#include "model/SpeakerStore.h"
#include "model/TranscriptionSettings.h"
#include "speakers/SpeakerMerge.h"
#include "update/UpdateAlerts.h"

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
    // The custom dictionary the editors change; null = CustomDictionaryStore::shared().
    CustomDictionaryStore* dictionary = nullptr;
};

// How a registration of the transcript's speakers ended.
enum class SpeakerRegistrationStatus {
    registered,      // saved; knownProfiles is the saved list and the rows carry the new names
    limitReached,    // refused: kSpeakerLimitAlertTitle / kSpeakerLimitAlertMessage
    saveFailed,      // the file could not be written; nothing changed
    nothingChecked,  // no speaker was chosen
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
    // Refused (returns false, nothing changes) while a run or a re-evaluation is going: its
    // result belongs to the file it started with.
    const std::optional<std::filesystem::path>& selectedURL() const { return selectedURL_; }
    bool setSelectedURL(const std::optional<std::filesystem::path>& url);
    const std::optional<std::filesystem::path>& convertedAudioURL() const {
        return convertedAudioURL_;
    }

    bool isRunning() const { return isRunning_; }
    bool isProcessing() const { return isProcessing_; }
    bool isReevaluatingSpeakers() const { return isReevaluatingSpeakers_; }
    bool isRequestCancel() const { return isRequestCancel_.load(); }
    const std::string& progressText() const { return progressText_; }
    // Empties the status text (a newly chosen file starts with none).
    void clearProgressText() { setProgressText(""); }
    double transcriptionProgress() const { return transcriptionProgress_; }
    std::optional<double> estimatedSecondsRemaining() const { return estimatedSecondsRemaining_; }

    const std::vector<SpeakerSegment>& segments() const { return segments_; }
    // The editors change the transcript through this. Refused (returns false, nothing changes)
    // while a run or a re-evaluation is going, whose result would replace the edit.
    bool setSegments(std::vector<SpeakerSegment> rows);
    // True while a run or a re-evaluation holds the transcript.
    bool isTranscriptLocked() const { return isRunning_ || isProcessing_; }
    // True while an operation holds the worker thread (run, re-evaluation, model download); the
    // engines travel with it.
    bool isBusy() const { return isRunning_ || isProcessing_ || !engines_; }

    const std::vector<SpeakerProfile>& knownProfiles() const { return knownProfiles_; }
    void reloadKnownProfiles();
    const std::vector<Embedding>& dummyCohort() const { return *dummyCohort_; }

    // Starts the run over selectedURL on the worker thread; does nothing while one runs. Its
    // outcome arrives through the published state: "完了", "中止" or "エラー: …".
    void transcribeSelectedFile();
    // Re-evaluates every row's speaker on the worker thread; does nothing while busy or without
    // rows. Ends with "話者再評価が完了しました", "中止" or "エラー: …".
    void reevaluateSpeakers();
    // Asks the running operation to stop at its next polling point. Ignored when nothing runs,
    // so that a stray press cannot cancel the next operation.
    void requestCancel();

    // Construct the real engines now (model management after a download). Ignored while busy.
    void prepareTranscriber();
    void prepareDiarizer();
    // The model management's download overlay (message, visibility, completion).
    const models::ModelOverlayState& modelOverlay() const { return modelOverlay_; }
    // Deletes the chosen model folders and downloads them again on the worker thread; every step
    // arrives in modelOverlay. The engines are built once on the new models and the placeholders
    // put back, so the next run constructs fresh ones. Ignored while another operation runs.
    // The model sources are read from the environment now; a value that cannot work sets
    // progressText to "エラー: <why>" and nothing is deleted or fetched. Returns whether the
    // flow started.
    bool redownloadModels(bool diarization, bool whisper);
    // The start-up check: when a model folder of the current settings is missing, fetches the
    // missing ones as redownloadModels does and returns whether that started; otherwise returns
    // false.
    bool downloadMissingModels();

    // The engines currently held; null while a worker has them.
    const EngineSlots* engines() const { return engines_.get(); }

    // Speakers (speaker sheet, registered speakers view). Each change notifies segments and/or
    // knownProfiles. Rows are refused (nothing changes) while the transcript is locked.
    // The distinct display names of the rows, in order of first appearance.
    std::vector<std::string> speakerNames() const;
    // The merge proposal for the current rows and registered speakers; changes nothing.
    SpeakerMergeResult proposeSpeakerMerge(int targetCount) const;
    // Rewrites the rows for a confirmed proposal.
    bool applySpeakerMerge(const SpeakerMergeResult& merge);
    // Renames rows by display name (empty entries change nothing).
    bool applyNameEdits(const std::map<std::string, std::string>& nameEdits);
    // "保存" of the speaker sheet: registers the checked display names under their edited names,
    // then renames the rows. Refused at the profile limit.
    SpeakerRegistrationStatus registerSpeakers(const std::set<std::string>& checkedNames,
                                               const std::map<std::string, std::string>& nameEdits);
    // The registered speakers view. The list in memory shows the change even when the file
    // cannot be written; the return value says whether it was saved.
    bool renameProfile(const std::string& id, const std::string& newName);
    bool deleteProfiles(const std::set<std::string>& ids);

    // The custom dictionary (dictionary editor). Changes are saved at once and notify dictionary.
    const std::vector<DictionaryEntry>& dictionaryEntries() const;
    // Validates and stores an entry (editedId empty for a new one). Returns the refusal message
    // shown in the "入力エラー" alert, or kDictionaryLimitAlertMessage at the limit; none when
    // stored.
    std::optional<std::string> saveDictionaryEntry(const std::string& word,
                                                   const std::string& reading,
                                                   const std::string& editedId);
    void deleteDictionaryEntry(const std::string& id);
    // Description of the dictionary's last failed save; empty when the file is up to date.
    const std::string& dictionarySaveError() const;
    // Re-reads the dictionary and sets every row's text from its rawText (editor closed).
    bool reapplyCustomDictionary();

    // Exports (the "エクスポート" menu).
    // The proposed file name: the source's name with the format's extension ("meeting.srt");
    // "transcript.<ext>" without a source.
    std::string proposedExportName(ExportFormat format) const;
    // The save dialog's starting folder: the source's folder when it exists.
    std::optional<std::filesystem::path> proposedExportFolder() const;
    // Writes the rows as `format` to `destination` off the owner thread (the JSON document is
    // also built there, with the export overlay's progress and cancel). The outcome arrives in
    // progressText: "保存しました: <name>", "保存エラー: <reason>" or, for a cancelled JSON
    // export (nothing written), "保存がキャンセルされました。". Ignored while an export runs.
    void exportTranscript(ExportFormat format, const std::filesystem::path& destination);
    // The save dialog was cancelled: progressText = "保存がキャンセルされました。".
    void exportCancelled();
    bool isExportingJSON() const { return isExportingJSON_; }
    double jsonExportProgress() const { return jsonExportProgress_; }
    const std::string& jsonExportMessage() const { return jsonExportMessage_; }
    bool isRequestCancelJSONExport() const { return isRequestCancelJSONExport_.load(); }
    void requestCancelJSONExport();
    // Whether an export is being written.
    bool isExporting() const { return exportThread_.joinable() && exportActive_; }
    // Seconds of the working copy of the last run or opened transcript; 0 when unknown.
    double totalAudioDuration() const { return totalAudioDuration_; }

    // Saved transcripts (.vorenta.json). Opening replaces the rows, the chosen file and, when
    // its audio still exists, the working copy; returns the error's description on failure
    // (nothing changes then). Refused while the transcript is locked.
    std::optional<std::string> openTranscriptDocument(const std::filesystem::path& file);
    // Writes the current transcript atomically; returns the error's description on failure.
    std::optional<std::string> saveTranscriptDocument(const std::filesystem::path& file) const;
    TranscriptDocument currentDocument() const;

    // Model alerts of the settings window: the confirmation before a re-download and the notice
    // after it. askModelRedownload shows the confirmation; confirm or dismiss answers it.
    bool showModelRedownloadConfirm() const { return showModelRedownloadConfirm_; }
    bool showModelRedownloadComplete() const { return modelOverlay_.showModelRedownloadComplete; }
    void askModelRedownload();
    void confirmModelRedownload(bool diarization, bool whisper);
    void dismissModelRedownloadConfirm();
    void acknowledgeModelRedownloadComplete();

    // The update check, never blocking this thread: `silent` = the automatic check at start
    // (only when due, alerts only for news). The feed is fetched on a thread of its own; the
    // decision, the record of the attempt and the alerts happen here. Ignored while a check is
    // under way or without a settings store.
    void checkForUpdates(bool silent, UpdateAlerts& alerts);
    bool isCheckingForUpdates() const { return updateCheckActive_; }

private:
    class Reporter;
    void notify(PublishedProperty p);
    void setProgressText(std::string text);
    void discardPreparedAudio();
    void finishRun(RunResult result, std::unique_ptr<EngineSlots> engines);
    ExportContext exportContext() const;
    void finishExport(const std::string& progressText);
    void setTotalAudioDuration(double seconds);
    void post(std::function<void()> task);
    // Runs `body` on the worker thread. Should it throw, `recover` runs on the owner thread with
    // the error's description, to put the published state and the engines back.
    void startWorker(std::function<void()> body, std::function<void(const std::string&)> recover);
    void beginOperation();
    // Whether the flow started (not when busy or when the model sources cannot work).
    bool startModelFlow(std::function<void(models::ModelRedownloadFlow&)> body);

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
    CustomDictionaryStore* dictionary_;
    double totalAudioDuration_ = 0;
    // The format an opened transcript recorded for its (possibly gone) working copy.
    std::optional<AudioFormatInfo> recordedAudioFormat_;

    bool isExportingJSON_ = false;
    double jsonExportProgress_ = 0;
    std::string jsonExportMessage_;
    std::atomic<bool> isRequestCancelJSONExport_{false};
    bool exportActive_ = false;
    std::thread exportThread_;

    bool showModelRedownloadConfirm_ = false;
    bool updateCheckActive_ = false;
    std::thread updateThread_;

    models::ModelOverlayState modelOverlay_;

    std::unique_ptr<EngineSlots> engines_;
    std::vector<TranscriptionObserver*> observers_;
    // Tasks posted by a worker check this first: false once the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread worker_;
};

}  // namespace vorenta
