/*
 * Turns the controller's published values into the main window's widget states in two steps:
 * mainWindowInputs copies a TranscriptionViewModel into a flat snapshot, and mainWindowState
 * derives every label, enabled flag, progress text and overlay from that snapshot alone. The
 * remaining functions build file-name proposals, dialog patterns, the transcript save path and
 * save status texts. Nothing keeps state between calls.
 */
#include "core/MainWindowState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/TranscriptionViewModel.h"
#include "export/TranscriptDocument.h"

namespace vorenta {

MainWindowInputs mainWindowInputs(const TranscriptionViewModel& vm) {
    MainWindowInputs in;
    in.hasSelectedFile = vm.selectedURL().has_value();
    in.isRunning = vm.isRunning();
    in.isProcessing = vm.isProcessing();
    in.isReevaluatingSpeakers = vm.isReevaluatingSpeakers();
    in.hasRows = !vm.segments().empty();
    in.progressText = vm.progressText();
    in.transcriptionProgress = vm.transcriptionProgress();
    in.estimatedSecondsRemaining = vm.estimatedSecondsRemaining();
    in.showModelDownloading = vm.modelOverlay().showModelDownloading;
    in.modelDownloadingMessage = vm.modelOverlay().modelDownloadingMessage;
    in.isExportingJSON = vm.isExportingJSON();
    in.jsonExportProgress = vm.jsonExportProgress();
    in.jsonExportMessage = vm.jsonExportMessage();
    in.isRequestCancelJSONExport = vm.isRequestCancelJSONExport();
    return in;
}

MainWindowState mainWindowState(const MainWindowInputs& in) {
    MainWindowState s;
    const bool busy = in.isRunning || in.isProcessing;
    s.chooseFileEnabled = !in.isProcessing;
    // Running turns the start button into the abort button, so hasSelectedFile with isRunning and
    // isProcessing both true gives an enabled "中止".
    s.startButtonLabel = in.isRunning ? "中止" : "文字起こし開始";
    // While a re-evaluation works the controller would ignore a start: the button says so.
    s.startButtonEnabled = in.hasSelectedFile && (in.isRunning || !in.isProcessing);
    s.dictionaryButtonEnabled = !busy;
    s.speakerButtonEnabled = in.hasRows;
    s.reevaluateButtonLabel = in.isReevaluatingSpeakers ? "評価を中止" : "話者再評価";
    // The re-evaluation itself keeps isProcessing set; its own cancel button must stay usable.
    s.reevaluateButtonEnabled = in.hasRows && (in.isReevaluatingSpeakers || !busy);
    s.exportMenuEnabled = in.hasRows && !in.isExportingJSON;
    s.settingsButtonEnabled = !in.isProcessing && !in.showModelDownloading;
    s.tableEnabled = !in.isProcessing;
    s.openTranscriptEnabled = !busy && !in.isExportingJSON;
    s.saveTranscriptEnabled = in.hasRows && !in.isProcessing;

    s.showSpinner = in.isProcessing;
    // A set windowStatus wins even when it is an empty string.
    s.statusText = in.windowStatus ? *in.windowStatus : in.progressText;
    s.statusTextIsPrimary = in.isProcessing;
    // A zero or NaN progress fails the > 0 test, so the time, percentage and bar stay hidden until
    // real progress arrives.
    s.showProgressDetails = in.isProcessing && in.transcriptionProgress > 0;
    if (s.showProgressDetails) {
        // A missing or non-positive estimate leaves remainingTimeText empty.
        if (in.estimatedSecondsRemaining && *in.estimatedSecondsRemaining > 0)
            s.remainingTimeText = formatRemainingTime(*in.estimatedSecondsRemaining);
        s.percentText = formatPercent(in.transcriptionProgress);
        s.progressBarValue = std::clamp(in.transcriptionProgress, 0.0, 1.0);
        // Green only at 1.0 or more: 0.999 already reads "100%" but keeps the normal bar.
        s.progressBarIsGreen = in.transcriptionProgress >= 1.0;
    }

    s.showModelOverlay = in.showModelDownloading;
    s.modelOverlayText =
        in.modelDownloadingMessage.empty() ? "モデルダウンロード中…" : in.modelDownloadingMessage;
    s.showJSONOverlay = in.isExportingJSON;
    s.jsonOverlayProgress =
        std::isnan(in.jsonExportProgress) ? 0.0 : std::clamp(in.jsonExportProgress, 0.0, 1.0);
    s.jsonOverlayPercentText = formatPercent(in.jsonExportProgress);
    s.jsonOverlayMessage = in.jsonExportMessage;
    // Once a cancel has been requested the button goes off until the export ends.
    s.jsonCancelEnabled = in.isExportingJSON && !in.isRequestCancelJSONExport;
    return s;
}

std::vector<std::string> exportFilePatterns(ExportType type) {
    // Other types give their own pattern, then "*.txt": SRT gives {"*.srt", "*.txt"}.
    if (type == ExportType::txt) return {"*.txt"};
    return {"*." + std::string(exportExtension(type)), "*.txt"};
}

std::string proposedExportFileName(const std::filesystem::path& source, ExportType type) {
    // stem() drops only the last extension ("a.b.m4a" → "a.b"); an empty source gives an empty
    // stem and the "transcript" fallback.
    const std::string stem = source.filename().stem().string();
    return (stem.empty() ? std::string("transcript") : stem) + "." +
           std::string(exportExtension(type));
}

std::filesystem::path transcriptSavePath(const std::filesystem::path& chosen) {
    const std::string name = chosen.filename().string();
    const std::string json = ".json";
    // The name must be longer than ".json", so a file named just ".json" still gets the extension;
    // += appends to the whole name, so "会議.txt" keeps ".txt" before it.
    if (name.size() > json.size() &&
        name.compare(name.size() - json.size(), json.size(), json) == 0)
        return chosen;
    std::filesystem::path out = chosen;
    out += kTranscriptDocumentExtension;
    return out;
}

bool isSavedTranscriptFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const std::string_view ext = kTranscriptDocumentExtension;
    // Same strict-length test: a file named exactly the extension is not a transcript.
    return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

std::string proposedTranscriptFileName(const std::filesystem::path& source) {
    const std::string stem = source.filename().stem().string();
    return (stem.empty() ? std::string("transcript") : stem) +
           std::string(kTranscriptDocumentExtension);
}

bool shouldTakeWorkingCopy(bool isProcessing, const std::optional<std::filesystem::path>& converted,
                           const std::optional<std::filesystem::path>& taken) {
    // Comparing the optionals takes a first copy when taken is empty and never the same copy
    // twice.
    return !isProcessing && converted && converted != taken;
}

std::string savedStatusText(const std::filesystem::path& written) {
    return "保存しました: " + written.filename().string();
}

std::string saveErrorStatusText(const std::string& description) {
    return "保存エラー: " + description;
}

}  // namespace vorenta
