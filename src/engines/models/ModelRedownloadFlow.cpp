/*
 * Deletes the chosen model folders and fetches them again, publishing the whole overlay state
 * through the hook after every change. run() deletes both chosen folders first, then downloads
 * diarization and then Whisper, rebuilding each engine after its fetch and checking for
 * cancellation after each fetch. A failed deletion ends the run after a message and a wait. A
 * failed download only changes the message. Anything else thrown hides the overlay. The
 * constructor fills in default wait and remove hooks, so later code calls them without a null
 * check.
 */
#include "engines/models/ModelRedownloadFlow.h"

#include <system_error>
#include <thread>

#include "engines/models/ModelFolders.h"
#include "engines/models/ModelInstall.h"
#include "platform/Error.h"

namespace vorenta::models {

namespace fs = std::filesystem;

ModelRedownloadFlow::ModelRedownloadFlow(Hooks hooks, ModelSourceConfig source,
                                         CloudflareModelDownloader downloader)
    : hooks_(std::move(hooks)), source_(std::move(source)), downloader_(std::move(downloader)) {
    if (!hooks_.wait)
        hooks_.wait = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!hooks_.removeFolder) hooks_.removeFolder = [](const fs::path& p) { fs::remove_all(p); };
}

void ModelRedownloadFlow::publish() {
    // With no observer the state still changes and can be read through state().
    if (hooks_.overlayChanged) hooks_.overlayChanged(state_);
}

void ModelRedownloadFlow::setMessage(const std::string& message) {
    state_.modelDownloadingMessage = message;
    publish();
}

bool ModelRedownloadFlow::deleteFolder(const fs::path& folder) {
    std::error_code ec;
    // A fresh download is asked for: what an interrupted one left goes too.
    fs::remove_all(CloudflareModelDownloader::stagingFolder(folder), ec);
    // When existence cannot be determined, exists() returns false with `ec` set, and the folder
    // counts as already gone.
    if (!fs::exists(folder, ec)) return true;
    try {
        hooks_.removeFolder(folder);
        return true;
    } catch (const std::exception& e) {
        setMessage("削除に失敗しました: " + describeError(e));
    }
    // Reached only after a failed removal: the failure message stays up for 2 seconds, then the
    // overlay hides with showModelRedownloadComplete still false.
    hooks_.wait(std::chrono::seconds(2));
    state_.showModelDownloading = false;
    publish();
    return false;
}

bool ModelRedownloadFlow::fetch(
    const std::function<void(const CloudflareModelDownloader::Job&)>& download,
    const std::string& progressPrefix) {
    CloudflareModelDownloader::Job job;
    job.cancel = hooks_.cancel;
    std::size_t files = 0;
    int lastPercent = -1;
    // The callbacks capture locals of this call by reference, so the job must not be used after
    // fetch() returns. The file total recorded here tells the byte callback whether the model is a
    // single file.
    job.progress = [&](std::size_t done, std::size_t total) {
        files = total;
        setMessage(progressPrefix + " (" + std::to_string(done) + "/" + std::to_string(total) +
                   ")");
    };
    // A one-file model shows its percentage while it arrives (the file count says nothing).
    job.bytes = [&](std::uint64_t received, std::uint64_t total) {
        // A zero total would divide by zero. Before any file finishes, `files` is still 0, so
        // percentages show. Once a total above 1 is known, they stop.
        if (total == 0 || files > 1) return;
        // For example, 52428800 of 104857600 bytes gives 50.
        const int percent = static_cast<int>(received * 100 / total);
        // An unchanged percentage is not republished, and the final byte count is skipped, leaving
        // the per-file count to report completion.
        if (percent == lastPercent || received == total) return;
        lastPercent = percent;
        setMessage(progressPrefix + "… " + std::to_string(percent) + "%");
    };
    try {
        download(job);
        return true;
    } catch (const std::exception&) {
        // Not an error for the user: the run's preparation fetches the model again, resuming
        // from what arrived.
        return false;
    }
}

void ModelRedownloadFlow::endCancelled() {
    state_.showModelDownloading = false;
    state_.modelDownloadingMessage.clear();
    state_.showModelRedownloadComplete = false;
    publish();
}

void ModelRedownloadFlow::rebuild(const std::function<void()>& step) {
    if (!step) return;
    try {
        step();
    } catch (...) {
        // Engine construction failures leave the placeholder in place; nothing to report.
    }
}

// If the check itself throws, this reports that nothing ran, as if no model were missing.
bool ModelRedownloadFlow::runIfModelsMissing(const std::string& whisperModelSetting) noexcept {
    MissingModels missing;
    try {
        missing = findMissingModels(whisperModelSetting);
    } catch (...) {
        return false;
    }
    if (!missing.any()) return false;
    run(missing.diarization, missing.whisper, whisperModelSetting);
    return true;
}

void ModelRedownloadFlow::run(bool diarization, bool whisper,
                              const std::string& whisperModelSetting) noexcept {
    try {
        state_.showModelDownloading = true;
        // A new run is not complete yet, whatever the last one ended with.
        state_.showModelRedownloadComplete = false;
        // setMessage also publishes the flags just set, so the observer sees the overlay appear
        // with this text.
        setMessage("モデルを削除中…");

        const fs::path diarizationFolder = diarizationModelFolder();
        if (diarization && !deleteFolder(diarizationFolder)) return;

        const std::string modelName = whisperModelName(whisperModelSetting);
        fs::path whisperFolder;
        // whisperModelFolder can throw for the name; an empty path then marks that there is no
        // folder.
        try {
            whisperFolder = whisperModelFolder(modelName);
        } catch (const std::exception&) {
            // An unusable model name: there is no folder to delete or fill.
        }
        // Both deletions happen before any fetch, so if this one fails, the diarization folder may
        // already be gone and is not fetched again.
        if (whisper && !whisperFolder.empty() && !deleteFolder(whisperFolder)) return;

        if (diarization) {
            setMessage("ダウンロード中(1/2)…");
            const bool ok = fetch(
                [this](const CloudflareModelDownloader::Job& job) {
                    downloadDiarizationModel(source_, job, downloader_);
                },
                "ダウンロード中(1/2)");
            // endCancelled() returns void, so this ends the run without rebuilding any engine.
            if (cancelled()) return endCancelled();
            // The failure text is published and then immediately replaced by the next message;
            // observers see both in order.
            if (!ok) setMessage("ダウンロード中(1a/2)…");
            setMessage("モデルキャッシュ生成中…");
            rebuild(hooks_.rebuildDiarizer);
        }

        if (whisper) {
            setMessage("ダウンロード中(2/2)…");
            // An unusable model name skips the fetch and reports it as a failed download.
            const bool ok = !whisperFolder.empty() &&
                            fetch(
                                [&](const CloudflareModelDownloader::Job& job) {
                                    downloadWhisperModel(modelName, source_, job, downloader_);
                                },
                                "ダウンロード中(2/2)");
            if (cancelled()) return endCancelled();
            if (!ok) setMessage("ダウンロード中(2a/2)…");
            setMessage("モデルキャッシュ生成中…");
            rebuild(hooks_.rebuildTranscriber);
        }

        // Reached only without cancellation; failed downloads still end here as complete.
        state_.showModelDownloading = false;
        state_.modelDownloadingMessage.clear();
        state_.showModelRedownloadComplete = true;
        publish();
    } catch (...) {
        // The flow never throws to its caller (an observer that throws ends it here); hide the
        // overlay so the window is usable again.
        state_.showModelDownloading = false;
        // Publishing again may throw from the same observer; that is swallowed to keep run()
        // noexcept.
        try {
            publish();
        } catch (...) {
        }
    }
}

}  // namespace vorenta::models
