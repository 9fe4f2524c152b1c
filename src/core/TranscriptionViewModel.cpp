/*
 * Owner-thread controller that keeps the published state, tells observers of each change and runs
 * the long operations (a transcription, a speaker re-evaluation, a model download) on one worker
 * thread. Each operation moves engines_ out into a shared_ptr that travels with the worker, and a
 * task posted back on completion puts the slots back. Worker results reach this thread only
 * through post(), which drops tasks once the view model is destroyed. The atomic isRequestCancel_
 * is the one flag the workers read while running; each operation clears it when it begins and
 * again when it ends.
 */
#include "core/TranscriptionViewModel.h"

#include <algorithm>

#include "core/EngineConfiguration.h"
#include "core/SpeakerLinking.h"
#include "core/SpeakerReevaluation.h"
#include "engines/models/ModelFolders.h"
#include "platform/Error.h"
#include "platform/HeldFile.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

namespace vorenta {

// Hands the run's progress over to the owner thread.
class TranscriptionViewModel::Reporter final : public RunReporter {
public:
    // The reporter lives on the worker's stack for the length of one run and keeps only a
    // reference to the view model.
    explicit Reporter(TranscriptionViewModel& vm) : vm_(vm) {}
    void progressText(const std::string& text) override {
        // The text is copied into the task because the caller's string does not outlive this call;
        // the view model itself is captured by reference, relying on post() to drop the task after
        // destruction.
        vm_.post([&vm = vm_, text] { vm.setProgressText(text); });
    }
    // The fraction is published on every call, but the remaining time is published only when it
    // changes, for example when it goes from absent to a first estimate.
    void progress(double fraction, std::optional<double> remaining) override {
        vm_.post([&vm = vm_, fraction, remaining] {
            vm.transcriptionProgress_ = fraction;
            vm.notify(PublishedProperty::transcriptionProgress);
            if (vm.estimatedSecondsRemaining_ != remaining) {
                vm.estimatedSecondsRemaining_ = remaining;
                vm.notify(PublishedProperty::estimatedSecondsRemaining);
            }
        });
    }
    void convertedAudio(const std::filesystem::path& file) override {
        vm_.post([&vm = vm_, file] {
            vm.convertedAudioURL_ = file;
            vm.notify(PublishedProperty::convertedAudioURL);
        });
    }
    void audioDuration(double seconds) override {
        vm_.post([&vm = vm_, seconds] { vm.setTotalAudioDuration(seconds); });
    }

private:
    TranscriptionViewModel& vm_;
};

// Settings come from the stored defaults when there are any, otherwise from the supplied initial
// settings. The cohort is loaded once and then shared read-only with every run and re-evaluation.
TranscriptionViewModel::TranscriptionViewModel(ViewModelDependencies deps,
                                               std::unique_ptr<DiarizationService> diarizer,
                                               std::unique_ptr<TranscriptionService> transcriber)
    : executor_(deps.executor),
      services_(std::move(deps.services)),
      store_(std::move(deps.store)),
      notifier_(std::move(deps.notifier)),
      defaults_(deps.defaults),
      settings_(defaults_ ? loadSettings(*defaults_) : deps.initialSettings),
      dummyCohort_(
          std::make_shared<const std::vector<Embedding>>(loadDummyCohort(deps.cohortFile))),
      dictionary_(deps.dictionary ? deps.dictionary : &CustomDictionaryStore::shared()),
      engines_(std::make_unique<EngineSlots>()) {
    // A slot is replaced only when an engine is supplied; otherwise it keeps what EngineSlots
    // holds after default construction.
    if (diarizer) engines_->diarizer = std::move(diarizer);
    if (transcriber) engines_->transcriber = std::move(transcriber);
    // From here on notifier_ is never null, so finishRun calls it without checking.
    if (!notifier_) notifier_ = std::make_shared<SilentNotifier>();
    // The stored recogniser kind always follows the chosen model.
    TranscriptionSettings derived = settings_;
    derived.transcriberType = TranscriptionSettings::transcriberTypeFor(settings_.whisperModel);
    // setSettings compares against the loaded values, so at most the derived recogniser kind
    // differs from what the defaults already hold.
    setSettings(derived);
    if (store_) knownProfiles_ = store_->loadProfiles();
    // The custom dictionary is read now, so that nothing edits a store that was never loaded.
    if (services_.text) services_.text->reloadDictionary();
}

// alive_ is cleared first so that tasks still queued on the executor do nothing. Both cancel flags
// are raised before the joins so that running threads stop early, and the joins must finish before
// the members those threads use are destroyed.
TranscriptionViewModel::~TranscriptionViewModel() {
    *alive_ = false;
    isRequestCancel_ = true;
    isRequestCancelJSONExport_ = true;
    if (worker_.joinable()) worker_.join();
    if (exportThread_.joinable()) exportThread_.join();
    if (updateThread_.joinable()) updateThread_.join();
}

void TranscriptionViewModel::addObserver(TranscriptionObserver* observer) {
    if (observer) observers_.push_back(observer);
}

void TranscriptionViewModel::removeObserver(TranscriptionObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TranscriptionViewModel::notify(PublishedProperty p) {
    // Copy: an observer may remove itself while being told.
    const auto observers = observers_;
    for (auto* o : observers) o->publishedChanged(p);
}

// alive_ is a shared_ptr captured by value, so the flag outlives the view model and the queued
// task can still read it after destruction.
void TranscriptionViewModel::post(std::function<void()> task) {
    executor_.post([alive = alive_, task = std::move(task)] {
        if (*alive) task();
    });
}

// exchange returns the old value, so observers hear about the change only when a cancel was
// actually pending.
void TranscriptionViewModel::beginOperation() {
    // A cancel belongs to the operation it was pressed for; each one starts uncancelled.
    if (isRequestCancel_.exchange(false)) notify(PublishedProperty::isRequestCancel);
}

// body runs on the new thread. An exception escaping it is turned into text here, and recover then
// runs on the owner thread. recover must restore whatever body would have restored, since the
// body's own completion task is never posted.
void TranscriptionViewModel::startWorker(std::function<void()> body,
                                         std::function<void(const std::string&)> recover) {
    // The previous worker has handed over its last task before isRunning/isProcessing went
    // false, so it is finishing or finished; joining here is brief.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, body = std::move(body), recover = std::move(recover)] {
        try {
            body();
        } catch (const std::exception& e) {
            post([recover, text = describeError(e)] { recover(text); });
        } catch (...) {
            post([recover] { recover("不明なエラーが発生しました"); });
        }
    });
}

// Whatever recogniser kind the caller passes is replaced by the one derived from the model. The
// old settings are kept so that only the differences are written back.
void TranscriptionViewModel::setSettings(const TranscriptionSettings& settings) {
    TranscriptionSettings next = settings;
    next.transcriberType = TranscriptionSettings::transcriberTypeFor(next.whisperModel);
    const TranscriptionSettings before = settings_;
    settings_ = next;
    if (defaults_) writeChangedSettings(*defaults_, before, settings_);
    notify(PublishedProperty::settings);
}

void TranscriptionViewModel::setProgressText(std::string text) {
    progressText_ = std::move(text);
    notify(PublishedProperty::progressText);
}

// The error_code overload leaves a missing or undeletable file unreported; the path is forgotten
// either way.
void TranscriptionViewModel::discardPreparedAudio() {
    if (!convertedAudioURL_) return;
    std::error_code ec;
    std::filesystem::remove(*convertedAudioURL_, ec);
    convertedAudioURL_.reset();
    notify(PublishedProperty::convertedAudioURL);
}

// Returns false only while the transcript is locked. Choosing the file already selected returns
// true and keeps its working copy.
bool TranscriptionViewModel::setSelectedURL(const std::optional<std::filesystem::path>& url) {
    if (isTranscriptLocked()) return false;
    if (url == selectedURL_) return true;
    selectedURL_ = url;
    // The working copy belongs to the old file; the run of the new file makes its own.
    discardPreparedAudio();
    notify(PublishedProperty::selectedURL);
    return true;
}

bool TranscriptionViewModel::setSegments(std::vector<SpeakerSegment> rows) {
    if (isTranscriptLocked()) return false;
    segments_ = std::move(rows);
    notify(PublishedProperty::segments);
    return true;
}

void TranscriptionViewModel::reloadKnownProfiles() {
    if (!store_) return;
    knownProfiles_ = store_->loadProfiles();
    notify(PublishedProperty::knownProfiles);
}

// Has effect only while an operation is busy; exchange makes repeated presses publish a single
// change.
void TranscriptionViewModel::requestCancel() {
    if (!isBusy()) return;
    if (isRequestCancel_.exchange(true)) return;
    notify(PublishedProperty::isRequestCancel);
}

// Builds the recogniser ahead of a run so that the first chunk does not wait for it.
void TranscriptionViewModel::prepareTranscriber() {
    if (!engines_ || !services_.engines) return;
    try {
        engines_->prepareTranscriber(*services_.engines, settings_);
    } catch (const std::exception&) {
        // Nothing is lost: the next run constructs again and reports the error then.
    }
}

void TranscriptionViewModel::prepareDiarizer() {
    if (!engines_ || !services_.engines) return;
    try {
        engines_->prepareDiarizer(*services_.engines, settings_);
    } catch (const std::exception&) {
    }
}

void TranscriptionViewModel::transcribeSelectedFile() {
    if (isBusy()) return;
    beginOperation();
    // The running state is published before the selection is checked, so observers see a start
    // even when it is immediately undone below.
    isRunning_ = true;
    transcriptionProgress_ = 0;
    estimatedSecondsRemaining_.reset();
    notify(PublishedProperty::isRunning);
    notify(PublishedProperty::transcriptionProgress);
    notify(PublishedProperty::estimatedSecondsRemaining);
    if (!selectedURL_) {
        // Nothing to do; leave the idle state intact rather than a run that never ends.
        isRunning_ = false;
        notify(PublishedProperty::isRunning);
        return;
    }

    isProcessing_ = true;
    segments_.clear();
    notify(PublishedProperty::isProcessing);
    notify(PublishedProperty::segments);
    discardPreparedAudio();
    setTotalAudioDuration(0);
    recordedAudioFormat_.reset();

    // The playback file is read here on the owner thread; the worker only reads the copy in the
    // request.
    RunRequest request{*selectedURL_, settings_, knownProfiles_, dummyCohort_,
                       services_.audio->playbackFile()};
    // The dictionary store belongs to this thread; the worker reads the snapshot taken here.
    if (services_.text) services_.text->reloadDictionary();
    // engines_ stays null until finishRun hands the slots back. The shared_ptr lets both the
    // worker body and its completion task reach the same slots.
    std::shared_ptr<EngineSlots> engines(std::move(engines_));
    startWorker(
        [this, request = std::move(request), engines, services = services_] {
            Reporter reporter(*this);
            // The result is held by a shared_ptr so that the posted task can move the rows out
            // instead of copying them into a std::function.
            auto result = std::make_shared<RunResult>(
                runTranscription(request, *engines, services, reporter, isRequestCancel_));
            post([this, result, engines] {
                finishRun(std::move(*result), std::make_unique<EngineSlots>(std::move(*engines)));
            });
        },
        [this](const std::string& error) {
            // The run's engines are lost with the worker, so fresh default slots take their place.
            RunResult failed{RunResult::Status::failed, {}, error};
            finishRun(std::move(failed), std::make_unique<EngineSlots>());
        });
}

// A failed run keeps segments_ empty, as transcribeSelectedFile left it. A completed or cancelled
// run publishes its rows, so a cancel shows the rows of the chunks finished before it.
void TranscriptionViewModel::finishRun(RunResult result, std::unique_ptr<EngineSlots> engines) {
    engines_ = std::move(engines);
    if (result.status == RunResult::Status::failed) {
        setProgressText("エラー: " + result.errorDescription);
        isProcessing_ = false;
        notify(PublishedProperty::isProcessing);
    } else {
        segments_ = std::move(result.rows);
        transcriptionProgress_ = 1.0;
        estimatedSecondsRemaining_.reset();
        notify(PublishedProperty::segments);
        notify(PublishedProperty::transcriptionProgress);
        notify(PublishedProperty::estimatedSecondsRemaining);
        // The flag is read on this thread, so a cancel pressed after runTranscription returned but
        // before this task ran still reports 中止.
        if (isRequestCancel_.load()) {
            setProgressText("中止");
        } else {
            setProgressText("完了");
            if (!notifier_->applicationIsActive())
                notifier_->post({makeUuid(), "Vorenta", "文字起こしが完了しました。"});
        }
        isProcessing_ = false;
        notify(PublishedProperty::isProcessing);
    }
    // Both branches end idle with the cancel cleared, so the next operation starts clean.
    isRunning_ = false;
    isRequestCancel_ = false;
    notify(PublishedProperty::isRunning);
    notify(PublishedProperty::isRequestCancel);
}

void TranscriptionViewModel::reevaluateSpeakers() {
    if (isBusy() || isReevaluatingSpeakers_ || segments_.empty()) return;
    // Re-evaluation needs either the working copy or the source file, which can be converted
    // again.
    if (!convertedAudioURL_ && !selectedURL_) {
        setProgressText("音声ファイルが見つかりません");
        return;
    }
    beginOperation();
    isProcessing_ = true;
    isReevaluatingSpeakers_ = true;
    notify(PublishedProperty::isProcessing);
    notify(PublishedProperty::isReevaluatingSpeakers);
    setProgressText("話者を再評価中...");

    // A snapshot of everything the worker uses, so the worker never touches members that the owner
    // thread may change meanwhile.
    struct Job {
        std::optional<std::filesystem::path> converted, selected;
        std::vector<SpeakerSegment> rows;
        TranscriptionSettings settings;
        std::vector<SpeakerProfile> profiles;
        std::shared_ptr<const std::vector<Embedding>> cohort;
        std::shared_ptr<EngineSlots> engines;
        std::optional<std::filesystem::path> playback;
    };
    auto job = std::make_shared<Job>(
        Job{convertedAudioURL_, selectedURL_, segments_, settings_, knownProfiles_, dummyCohort_,
            std::shared_ptr<EngineSlots>(std::move(engines_)), services_.audio->playbackFile()});
    // Puts the engines back and ends the operation's published state, then publishes its outcome.
    auto finish = [this, job](const std::function<void()>& publish) {
        engines_ = std::make_unique<EngineSlots>(std::move(*job->engines));
        publish();
        isProcessing_ = false;
        isReevaluatingSpeakers_ = false;
        notify(PublishedProperty::isProcessing);
        notify(PublishedProperty::isReevaluatingSpeakers);
    };
    startWorker(
        [this, job, finish, services = services_] {
            HeldFile audio;
            if (job->converted) {
                // Opened now and held: the desktop may move the copy while this runs.
                audio = HeldFile(resolveAudioURL(*job->converted, job->playback));
            } else {
                // No progress callback, only the cancel flag, so a cancel can stop the conversion.
                const MediaProgress progress{{}, &isRequestCancel_};
                const auto prepared = services.audio->prepareAudio(
                    *job->selected, job->settings.reduceNoise, progress);
                audio = HeldFile(prepared);
                // The new working copy is published so that a later re-evaluation or playback
                // reuses it instead of converting again.
                post([this, prepared] {
                    convertedAudioURL_ = prepared;
                    notify(PublishedProperty::convertedAudioURL);
                });
            }
            // The diarizer is released on success and on failure alike, so the slots return as
            // placeholders; the rethrow sends the error on to recover.
            try {
                job->engines->prepareDiarizer(*services.engines, job->settings);
                reassignSpeakers(job->rows, audio.path(),
                                 {job->settings.priorKnownSpeaker, job->profiles, *job->cohort,
                                  isRequestCancel_},
                                 *services.audio, *job->engines->diarizer);
            } catch (...) {
                job->engines->releaseDiarizer();
                throw;
            }
            job->engines->releaseDiarizer();
            post([this, job, finish] {
                finish([this, job] {
                    segments_ = std::move(job->rows);
                    notify(PublishedProperty::segments);
                    // The flag is read before it is cleared, so the text reflects a cancel pressed
                    // during the reassignment.
                    setProgressText(isRequestCancel_.load() ? "中止" : "話者再評価が完了しました");
                    if (isRequestCancel_.exchange(false))
                        notify(PublishedProperty::isRequestCancel);
                });
            });
        },
        [this, finish](const std::string& error) {
            // job->engines still holds the slots here, because only finish moves them out.
            finish([this, error] {
                // A cancel during the preparation is not an error.
                setProgressText(isRequestCancel_.load() ? "中止" : "エラー: " + error);
                if (isRequestCancel_.exchange(false)) notify(PublishedProperty::isRequestCancel);
            });
        });
}

// Returns false when another operation is busy or the model source cannot be configured.
bool TranscriptionViewModel::redownloadModels(bool diarization, bool whisper) {
    return startModelFlow(
        [diarization, whisper, model = settings_.whisperModel](models::ModelRedownloadFlow& flow) {
            flow.run(diarization, whisper, model);
        });
}

// A failure to inspect the model folders, or nothing missing, starts nothing; otherwise only the
// missing kinds are downloaded again.
bool TranscriptionViewModel::downloadMissingModels() {
    models::MissingModels missing;
    try {
        missing = models::findMissingModels(settings_.whisperModel);
    } catch (const std::exception&) {
        return false;
    }
    if (!missing.any()) return false;
    return redownloadModels(missing.diarization, missing.whisper);
}

bool TranscriptionViewModel::startModelFlow(
    std::function<void(models::ModelRedownloadFlow&)> body) {
    // The engines travel with the worker as during a run, so nothing else can start meanwhile.
    if (isBusy()) return false;
    // Where the models come from, as configured now. A value that cannot work is reported before
    // anything is deleted.
    models::ModelSourceConfig source;
    try {
        source = modelSourceConfigFromEnvironment();
    } catch (const std::exception& e) {
        setProgressText("エラー: " + describeError(e));
        return false;
    }
    beginOperation();
    // As during a run, engines_ is null until the flow ends, which blocks other operations from
    // starting.
    std::shared_ptr<EngineSlots> engines(std::move(engines_));
    startWorker(
        [this, engines, body = std::move(body), settings = settings_, factory = services_.engines,
         source = std::move(source)] {
            models::ModelRedownloadFlow::Hooks hooks;
            hooks.overlayChanged = [this](const models::ModelOverlayState& state) {
                post([this, state] {
                    modelOverlay_ = state;
                    notify(PublishedProperty::modelOverlay);
                });
            };
            // Build each engine once on the new files, then put the placeholder back. A failure
            // here is not the download's: the next run constructs again and reports it.
            auto rebuild = [](auto&& prepare, auto&& release) {
                // Releasing first drops the engine built on the old files before the new ones are
                // loaded; the second release puts the placeholder back even when preparation
                // threw.
                release();
                try {
                    prepare();
                } catch (const std::exception&) {
                }
                release();
            };
            // The hooks copy the shared slots and a settings snapshot, so they stay usable even if
            // settings_ changes while the download runs.
            hooks.rebuildDiarizer = [engines, factory, settings, rebuild] {
                rebuild(
                    [&] {
                        if (factory) engines->prepareDiarizer(*factory, settings);
                    },
                    [&] { engines->releaseDiarizer(); });
            };
            hooks.rebuildTranscriber = [engines, factory, settings, rebuild] {
                rebuild(
                    [&] {
                        if (factory) engines->prepareTranscriber(*factory, settings);
                    },
                    [&] { engines->releaseTranscriber(); });
            };
            // Cancel (and closing the window) stops a transfer within a second and leaves nothing
            // that counts as present.
            hooks.cancel = &isRequestCancel_;
            models::ModelRedownloadFlow flow(std::move(hooks), source);
            body(flow);
            // The slots go back only after the whole flow has run, including any rebuilds.
            post(
                [this, engines] { engines_ = std::make_unique<EngineSlots>(std::move(*engines)); });
        },
        [this](const std::string&) {
            // The flow reports its own failures to the overlay; only the engines need to return.
            if (!engines_) engines_ = std::make_unique<EngineSlots>();
        });
    // true only means the flow was started; how it ends is reported through the overlay.
    return true;
}

}  // namespace vorenta
