#include "core/TranscriptionViewModel.h"

#include <algorithm>

#include "core/SpeakerLinking.h"
#include "core/SpeakerReevaluation.h"
#include "engines/models/ModelFolders.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

namespace vorenta {

// Hands the run's progress over to the owner thread.
class TranscriptionViewModel::Reporter final : public RunReporter {
public:
    explicit Reporter(TranscriptionViewModel& vm) : vm_(vm) {}
    void progressText(const std::string& text) override {
        vm_.post([&vm = vm_, text] { vm.setProgressText(text); });
    }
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

private:
    TranscriptionViewModel& vm_;
};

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
      engines_(std::make_unique<EngineSlots>()) {
    if (diarizer) engines_->diarizer = std::move(diarizer);
    if (transcriber) engines_->transcriber = std::move(transcriber);
    if (!notifier_) notifier_ = std::make_shared<SilentNotifier>();
    // The stored recogniser kind always follows the chosen model.
    TranscriptionSettings derived = settings_;
    derived.transcriberType = TranscriptionSettings::transcriberTypeFor(settings_.whisperModel);
    setSettings(derived);
    if (store_) knownProfiles_ = store_->loadProfiles();
}

TranscriptionViewModel::~TranscriptionViewModel() {
    *alive_ = false;
    isRequestCancel_ = true;
    if (worker_.joinable()) worker_.join();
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

void TranscriptionViewModel::post(std::function<void()> task) {
    executor_.post([alive = alive_, task = std::move(task)] {
        if (*alive) task();
    });
}

void TranscriptionViewModel::startWorker(std::function<void()> body) {
    // The previous worker has handed over its last task before isRunning/isProcessing went
    // false, so it is finishing or finished; joining here is brief.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread(std::move(body));
}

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

void TranscriptionViewModel::discardPreparedAudio() {
    if (!convertedAudioURL_) return;
    std::error_code ec;
    std::filesystem::remove(*convertedAudioURL_, ec);
    convertedAudioURL_.reset();
    notify(PublishedProperty::convertedAudioURL);
}

void TranscriptionViewModel::setSelectedURL(const std::optional<std::filesystem::path>& url) {
    if (url == selectedURL_) return;
    selectedURL_ = url;
    // The working copy belongs to the old file; the run of the new file makes its own.
    if (!isRunning_ && !isProcessing_) discardPreparedAudio();
    notify(PublishedProperty::selectedURL);
}

void TranscriptionViewModel::setSegments(std::vector<SpeakerSegment> rows) {
    segments_ = std::move(rows);
    notify(PublishedProperty::segments);
}

void TranscriptionViewModel::reloadKnownProfiles() {
    if (!store_) return;
    knownProfiles_ = store_->loadProfiles();
    notify(PublishedProperty::knownProfiles);
}

void TranscriptionViewModel::requestCancel() {
    if (isRequestCancel_.exchange(true)) return;
    notify(PublishedProperty::isRequestCancel);
}

void TranscriptionViewModel::prepareTranscriber() {
    if (engines_ && services_.engines) engines_->prepareTranscriber(*services_.engines, settings_);
}

void TranscriptionViewModel::prepareDiarizer() {
    if (engines_ && services_.engines) engines_->prepareDiarizer(*services_.engines, settings_);
}

void TranscriptionViewModel::transcribeSelectedFile() {
    if (isRunning_ || isProcessing_ || !engines_) return;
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

    RunRequest request{*selectedURL_, settings_, knownProfiles_, dummyCohort_,
                       services_.audio->playbackFile()};
    // The dictionary store belongs to this thread; the worker reads the snapshot taken here.
    if (services_.text) services_.text->reloadDictionary();
    std::shared_ptr<EngineSlots> engines(std::move(engines_));
    startWorker([this, request = std::move(request), engines, services = services_] {
        Reporter reporter(*this);
        auto result = std::make_shared<RunResult>(
            runTranscription(request, *engines, services, reporter, isRequestCancel_));
        post([this, result, engines] {
            finishRun(std::move(*result), std::make_unique<EngineSlots>(std::move(*engines)));
        });
    });
}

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
    isRunning_ = false;
    isRequestCancel_ = false;
    notify(PublishedProperty::isRunning);
    notify(PublishedProperty::isRequestCancel);
}

void TranscriptionViewModel::reevaluateSpeakers() {
    if (isProcessing_ || isRunning_ || isReevaluatingSpeakers_ || segments_.empty() || !engines_)
        return;
    if (!convertedAudioURL_ && !selectedURL_) {
        setProgressText("音声ファイルが見つかりません");
        return;
    }
    isProcessing_ = true;
    isReevaluatingSpeakers_ = true;
    isRequestCancel_ = false;
    notify(PublishedProperty::isProcessing);
    notify(PublishedProperty::isReevaluatingSpeakers);
    notify(PublishedProperty::isRequestCancel);
    setProgressText("話者を再評価中...");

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
    startWorker([this, job, services = services_] {
        auto finish = [this, job](std::function<void()> publish) {
            post([this, job, publish = std::move(publish)] {
                engines_ = std::make_unique<EngineSlots>(std::move(*job->engines));
                publish();
                isProcessing_ = false;
                isReevaluatingSpeakers_ = false;
                notify(PublishedProperty::isProcessing);
                notify(PublishedProperty::isReevaluatingSpeakers);
            });
        };
        std::filesystem::path audioFile;
        try {
            if (job->converted) {
                audioFile = resolveAudioURL(*job->converted, job->playback);
            } else {
                audioFile = services.audio->prepareAudio(*job->selected, job->settings.reduceNoise);
                post([this, audioFile] {
                    convertedAudioURL_ = audioFile;
                    notify(PublishedProperty::convertedAudioURL);
                });
            }
        } catch (const std::exception& e) {
            const std::string text = "エラー: " + describeError(e);
            finish([this, text] { setProgressText(text); });
            return;
        }
        job->engines->prepareDiarizer(*services.engines, job->settings);
        reassignSpeakers(
            job->rows, audioFile,
            {job->settings.priorKnownSpeaker, job->profiles, *job->cohort, isRequestCancel_},
            *services.audio, *job->engines->diarizer);
        job->engines->releaseDiarizer();
        finish([this, job] {
            segments_ = std::move(job->rows);
            notify(PublishedProperty::segments);
            setProgressText(isRequestCancel_.load() ? "中止" : "話者再評価が完了しました");
            isRequestCancel_ = false;
            notify(PublishedProperty::isRequestCancel);
        });
    });
}

void TranscriptionViewModel::redownloadModels(bool diarization, bool whisper) {
    startModelFlow(
        [diarization, whisper, model = settings_.whisperModel](models::ModelRedownloadFlow& flow) {
            flow.run(diarization, whisper, model);
        });
}

bool TranscriptionViewModel::downloadMissingModels() {
    models::MissingModels missing;
    try {
        missing = models::findMissingModels(settings_.whisperModel);
    } catch (const std::exception&) {
        return false;
    }
    if (!missing.any()) return false;
    redownloadModels(missing.diarization, missing.whisper);
    return true;
}

void TranscriptionViewModel::startModelFlow(
    std::function<void(models::ModelRedownloadFlow&)> body) {
    // The engines travel with the worker as during a run, so nothing else can start meanwhile.
    if (isRunning_ || isProcessing_ || !engines_) return;
    std::shared_ptr<EngineSlots> engines(std::move(engines_));
    startWorker([this, engines, body = std::move(body), settings = settings_,
                 factory = services_.engines] {
        models::ModelRedownloadFlow::Hooks hooks;
        hooks.overlayChanged = [this](const models::ModelOverlayState& state) {
            post([this, state] {
                modelOverlay_ = state;
                notify(PublishedProperty::modelOverlay);
            });
        };
        // Build each engine once on the new files, then put the placeholder back.
        hooks.rebuildDiarizer = [engines, factory, settings] {
            engines->releaseDiarizer();
            if (factory) engines->prepareDiarizer(*factory, settings);
            engines->releaseDiarizer();
        };
        hooks.rebuildTranscriber = [engines, factory, settings] {
            engines->releaseTranscriber();
            if (factory) engines->prepareTranscriber(*factory, settings);
            engines->releaseTranscriber();
        };
        models::ModelRedownloadFlow flow(std::move(hooks));
        body(flow);
        post([this, engines] { engines_ = std::make_unique<EngineSlots>(std::move(*engines)); });
    });
}

}  // namespace vorenta
