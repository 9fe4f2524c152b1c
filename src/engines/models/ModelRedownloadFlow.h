#pragma once
// Deletes the chosen model folders and fetches them again, reporting every step to the download
// overlay. Free of any toolkit: the controller forwards the overlay state to its published
// values and supplies the engine rebuilds.
//
// Order of the overlay messages:
//   "モデルを削除中…" (overlay shown, showModelRedownloadComplete false)
//   on a failed deletion: "削除に失敗しました: <reason>", a 2-second wait, overlay hidden, end
//   diarization: "ダウンロード中(1/2)…", "ダウンロード中(1/2) (k/N)" per finished file,
//                on failure "ダウンロード中(1a/2)…", then "モデルキャッシュ生成中…"
//   Whisper:     "ダウンロード中(2/2)…", "ダウンロード中(2/2) (k/N)" per finished file,
//                for a one-file model also "ダウンロード中(2/2)… P%" as the bytes arrive,
//                on failure "ダウンロード中(2a/2)…", then "モデルキャッシュ生成中…"
//   overlay hidden, message empty, showModelRedownloadComplete true
// A failed download is not an error: the model folder stays absent (what arrived waits beside
// it for the next attempt to resume) and the run's preparation fetches it again. The Whisper
// model comes from its source (WhisperModelSource.h) and is put in place only when it loads;
// the diarization parameters need a configured model server (the built-in ones serve without).
//
// Cancellation (Hooks::cancel set): the transfer stops within a second, no engine is rebuilt,
// the overlay is hidden and showModelRedownloadComplete stays false.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/ModelSourceConfig.h"

namespace vorenta::models {

// The three values the main window's download overlay shows.
struct ModelOverlayState {
    bool showModelDownloading = false;
    std::string modelDownloadingMessage;
    bool showModelRedownloadComplete = false;

    bool operator==(const ModelOverlayState&) const = default;
};

class ModelRedownloadFlow {
public:
    struct Hooks {
        // Receives the whole state after every change, in order. Called on the thread running
        // run() or, for per-file progress, on a transfer thread — never two calls at once.
        std::function<void(const ModelOverlayState&)> overlayChanged;
        // The "モデルキャッシュ生成中…" steps: construct the engine on the new models (when the
        // current one is the placeholder) and then put the placeholder back, so the next run
        // builds a fresh engine. Errors they throw are discarded.
        std::function<void()> rebuildDiarizer;
        std::function<void()> rebuildTranscriber;
        // How the flow waits the 2 seconds after a failed deletion (tests pass a recorder).
        std::function<void(std::chrono::milliseconds)> wait;
        // How a model folder is deleted; throws on failure. Default: std::filesystem::remove_all.
        std::function<void(const std::filesystem::path&)> removeFolder;
        // Polled during transfers (optional); true stops the flow.
        const std::atomic<bool>* cancel = nullptr;
    };

    // Models are fetched from the sources `source` names.
    ModelRedownloadFlow(Hooks hooks, ModelSourceConfig source,
                        CloudflareModelDownloader downloader = {});

    // Runs the whole flow for the given whisperModel setting ("apple" maps to the language
    // detector's model). Blocks until done; never throws.
    void run(bool diarization, bool whisper, const std::string& whisperModelSetting) noexcept;

    // The start-up check: when a folder is missing (see findMissingModels), runs the flow for the
    // missing ones and returns true; otherwise does nothing and returns false.
    bool runIfModelsMissing(const std::string& whisperModelSetting) noexcept;

    const ModelOverlayState& state() const { return state_; }

private:
    void publish();
    void setMessage(const std::string& message);
    // Deletes `folder` when it exists; false (after reporting) when that fails.
    bool deleteFolder(const std::filesystem::path& folder);
    // Downloads one model folder; false when it failed (what arrived is deleted).
    bool fetch(const std::function<void(const CloudflareModelDownloader::Job&)>& download,
               const std::string& progressPrefix);
    bool cancelled() const { return hooks_.cancel && hooks_.cancel->load(); }
    void rebuild(const std::function<void()>& step);
    void endCancelled();

    Hooks hooks_;
    ModelSourceConfig source_;
    CloudflareModelDownloader downloader_;
    ModelOverlayState state_;
};

}  // namespace vorenta::models
