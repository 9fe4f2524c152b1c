// The controller's exports and saved transcripts. Owner thread only; the export itself (building
// the JSON document, writing the file) runs on a thread of its own and reports back through the
// executor, so the window stays responsive and the run's worker stays free.
#include <cmath>

#include "core/MainWindowState.h"
#include "core/TranscriptionViewModel.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"

namespace vorenta {

namespace {

// Exports the transcript and saves or opens transcript documents, all on the owner thread.
// exportTranscript copies the rows and an ExportContext, renders and writes them on exportThread_,
// and sends progress and the outcome back through post. finishExport then resets the export state.
// exportActive_ keeps exports from overlapping. The atomic isRequestCancelJSONExport_ is the only
// state the worker reads live, through request.cancelRequested.
constexpr const char* kExportCancelledText = "保存がキャンセルされました。";

// An empty path counts as missing, and so does any file system error, which is swallowed rather
// than thrown.
bool existsQuietly(const std::filesystem::path& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::exists(p, ec);
}

}  // namespace

std::string TranscriptionViewModel::proposedExportName(ExportFormat format) const {
    return proposedExportFileName(selectedURL_.value_or(std::filesystem::path()), format);
}

std::optional<std::filesystem::path> TranscriptionViewModel::proposedExportFolder() const {
    // A folder is proposed only when a source file is selected and its parent is an existing
    // directory.
    if (!selectedURL_) return std::nullopt;
    const auto folder = selectedURL_->parent_path();
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

ExportContext TranscriptionViewModel::exportContext() const {
    ExportContext context;
    context.settings = settings_;
    if (selectedURL_) context.sourceFile = *selectedURL_;
    // The working copy may have been taken into the playback store since it was published.
    if (convertedAudioURL_ && existsQuietly(*convertedAudioURL_)) {
        context.workingAudio = *convertedAudioURL_;
    } else if (services_.audio) {
        if (auto playback = services_.audio->playbackFile(); playback && existsQuietly(*playback))
            context.workingAudio = *playback;
    }
    context.totalAudioDuration = totalAudioDuration_;
    context.workingAudioFormat = recordedAudioFormat_;
    return context;
}

void TranscriptionViewModel::exportCancelled() {
    setProgressText(kExportCancelledText);
}

void TranscriptionViewModel::requestCancelJSONExport() {
    // Does nothing unless a JSON export is running; the exchange makes repeated requests notify
    // only once.
    if (!isExportingJSON_ || isRequestCancelJSONExport_.exchange(true)) return;
    notify(PublishedProperty::isRequestCancelJSONExport);
}

void TranscriptionViewModel::exportTranscript(ExportFormat format,
                                              const std::filesystem::path& destination) {
    // A request made while an export runs is dropped without any message.
    if (exportActive_) return;
    // The previous export has already posted its finish, so this join waits only for its thread to
    // end; assigning to a joinable std::thread would call std::terminate.
    if (exportThread_.joinable()) exportThread_.join();
    exportActive_ = true;
    const bool json = format == ExportFormat::json;
    if (json) {
        isExportingJSON_ = true;
        jsonExportProgress_ = 0;
        jsonExportMessage_ = "JSON出力準備中...";
        // Clears a cancel request left over from before, and notifies only if one was set.
        if (isRequestCancelJSONExport_.exchange(false))
            notify(PublishedProperty::isRequestCancelJSONExport);
        notify(PublishedProperty::jsonExport);
    }
    // The rows and context are captured by value, so the worker never reads segments_ while the
    // owner thread changes it.
    exportThread_ = std::thread([this, format, destination, rows = segments_,
                                 context = exportContext()] {
        std::string outcome;
        try {
            JSONExportRequest request;
            request.cancelRequested = &isRequestCancelJSONExport_;
            // One hand-over per visible step, not one per row.
            auto lastShown = std::make_shared<std::pair<long, std::string>>(-1, "");
            request.onProgress = [this, lastShown](double fraction, const std::string& message) {
                // Half-percent steps: fractions 0.503 and 0.506 both give 101 (100.6 and 101.2
                // rounded), so the second is skipped unless the first 9 bytes of the message
                // changed.
                const long percent = std::lround(fraction * 200);
                const bool newKind = message.substr(0, 9) != lastShown->second.substr(0, 9);
                if (percent == lastShown->first && !newKind) return;
                *lastShown = {percent, message};
                post([this, fraction, message] {
                    // Drops updates that arrive after finishExport has cleared the flag, and
                    // updates with an empty message.
                    if (!isExportingJSON_ || message.empty()) return;
                    jsonExportProgress_ = fraction;
                    jsonExportMessage_ = message;
                    notify(PublishedProperty::jsonExport);
                });
            };
            const auto text = renderExport(format, rows, context, request);
            // No text from renderExport means the export was cancelled; nothing is written then.
            if (!text) {
                outcome = kExportCancelledText;
            } else {
                writeFileAtomically(destination, *text);
                outcome = "保存しました: " + destination.filename().string();
            }
        } catch (const std::exception& e) {
            outcome = "保存エラー: " + describeError(e);
        }
        // Posted on every path, so exportActive_ is always reset on the owner thread.
        post([this, outcome] { finishExport(outcome); });
    });
}

void TranscriptionViewModel::finishExport(const std::string& progressText) {
    exportActive_ = false;
    if (isExportingJSON_) {
        isExportingJSON_ = false;
        jsonExportProgress_ = 0;
        jsonExportMessage_.clear();
        notify(PublishedProperty::jsonExport);
    }
    // Cleared for every format, so a stale request cannot cancel the next JSON export.
    if (isRequestCancelJSONExport_.exchange(false))
        notify(PublishedProperty::isRequestCancelJSONExport);
    setProgressText(progressText);
}

void TranscriptionViewModel::setTotalAudioDuration(double seconds) {
    // Setting the same value posts no notification.
    if (totalAudioDuration_ == seconds) return;
    totalAudioDuration_ = seconds;
    notify(PublishedProperty::totalAudioDuration);
}

TranscriptDocument TranscriptionViewModel::currentDocument() const {
    TranscriptDocument doc;
    if (selectedURL_) doc.sourcePath = std::filesystem::absolute(*selectedURL_);
    const ExportContext context = exportContext();
    doc.preparedAudioPath = context.workingAudio;
    // When a working file exists, its format is read from that file; otherwise the format recorded
    // with the transcript is used.
    doc.audioFormat =
        context.workingAudio.empty()
            ? recordedAudioFormat_
            : std::optional<AudioFormatInfo>(readWorkingAudioFormat(context.workingAudio));
    doc.totalAudioDuration = totalAudioDuration_;
    doc.settings = settings_;
    doc.segments = segments_;
    return doc;
}

std::optional<std::string> TranscriptionViewModel::saveTranscriptDocument(
    const std::filesystem::path& file) const {
    try {
        writeTranscriptDocument(file, currentDocument());
        return std::nullopt;
    } catch (const std::exception& e) {
        return describeError(e);
    }
}

std::optional<std::string> TranscriptionViewModel::openTranscriptDocument(
    const std::filesystem::path& file) {
    // Refused while the transcript is locked, before anything is read.
    if (isTranscriptLocked()) return std::string("処理中は開けません");
    TranscriptDocument doc;
    try {
        // The document is read before any state changes, so a failed read leaves the controller as
        // it was.
        doc = readTranscriptDocument(file);
    } catch (const std::exception& e) {
        return describeError(e);
    }
    std::optional<std::filesystem::path> source;
    if (!doc.sourcePath.empty()) source = doc.sourcePath;
    // The working copy comes back only while its file is still there.
    std::optional<std::filesystem::path> audio;
    if (existsQuietly(doc.preparedAudioPath)) audio = doc.preparedAudioPath;
    // The current prepared audio is discarded when the document names different audio or none that
    // still exists.
    if (convertedAudioURL_ && convertedAudioURL_ != audio) discardPreparedAudio();
    // Each property is notified only when its value changed.
    if (source != selectedURL_) {
        selectedURL_ = source;
        notify(PublishedProperty::selectedURL);
    }
    if (audio != convertedAudioURL_) {
        convertedAudioURL_ = audio;
        notify(PublishedProperty::convertedAudioURL);
    }
    setTotalAudioDuration(doc.totalAudioDuration);
    recordedAudioFormat_ = doc.audioFormat;
    segments_ = std::move(doc.segments);
    notify(PublishedProperty::segments);
    setProgressText("");
    return std::nullopt;
}

}  // namespace vorenta
