#pragma once
// What the main window shows, derived from the controller's published values: the labels and
// enabled states of its buttons and menus, the progress row, the two overlays and the status
// texts of saving and dropping. The window only copies these onto its widgets, so every rule
// lives here and is tested without a toolkit.
//
// Pure functions of their arguments; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/ProgressText.h"
#include "export/TranscriptExport.h"

namespace vorenta {

class TranscriptionViewModel;

// The published values the window reads, in one snapshot.
struct MainWindowInputs {
    bool hasSelectedFile = false;
    bool isRunning = false;
    bool isProcessing = false;
    bool isReevaluatingSpeakers = false;
    bool hasRows = false;
    std::string progressText;
    double transcriptionProgress = 0;
    std::optional<double> estimatedSecondsRemaining;
    bool showModelDownloading = false;
    std::string modelDownloadingMessage;
    bool isExportingJSON = false;
    double jsonExportProgress = 0;
    std::string jsonExportMessage;
    bool isRequestCancelJSONExport = false;
    // A message of the window's own (a refused drop, a save outcome) shown instead of
    // progressText until the controller publishes a new progress text.
    std::optional<std::string> windowStatus;
};

// The snapshot of `vm` (windowStatus left empty).
MainWindowInputs mainWindowInputs(const TranscriptionViewModel& vm);

struct MainWindowState {
    bool chooseFileEnabled = false;
    std::string startButtonLabel;  // "文字起こし開始" or "中止"
    bool startButtonEnabled = false;
    bool dictionaryButtonEnabled = false;
    bool speakerButtonEnabled = false;
    std::string reevaluateButtonLabel;  // "話者再評価" or "評価を中止"
    bool reevaluateButtonEnabled = false;
    bool exportMenuEnabled = false;
    bool settingsButtonEnabled = false;
    bool tableEnabled = false;
    bool openTranscriptEnabled = false;
    bool saveTranscriptEnabled = false;

    // Progress row.
    bool showSpinner = false;
    std::string statusText;
    bool statusTextIsPrimary = false;  // primary colour while processing, secondary otherwise
    bool showProgressDetails = false;  // remaining time, percentage and bar
    std::string remainingTimeText;     // empty: not shown
    std::string percentText;
    double progressBarValue = 0;  // 0…1
    bool progressBarIsGreen = false;

    // Overlays; each dims the window while shown.
    bool showModelOverlay = false;
    std::string modelOverlayText;
    bool showJSONOverlay = false;
    double jsonOverlayProgress = 0;  // 0…1
    std::string jsonOverlayPercentText;
    std::string jsonOverlayMessage;
    bool jsonCancelEnabled = false;
};

MainWindowState mainWindowState(const MainWindowInputs& in);

// The remaining-time and percentage texts are formatRemainingTime and formatPercent of
// core/ProgressText.h.

// The five exports of the "エクスポート" menu, in menu order.
// The export formats in menu order, their menu entries and extensions: export/TranscriptExport.h.
using ExportType = ExportFormat;
inline constexpr const auto& kExportTypes = kExportFormats;

// The save dialog's file filter patterns, the exact type first ("*.srt", then "*.txt").
std::vector<std::string> exportFilePatterns(ExportType type);
// The proposed name: the source's file name without its last extension, ".", the extension
// ("meeting.m4a" as SRT → "meeting.srt"; a name without extension keeps its whole name;
// "transcript.srt" when there is no source, as for a transcript opened without its recording).
std::string proposedExportFileName(const std::filesystem::path& source, ExportType type);

// Where a saved transcript goes when the user chose `chosen`: the name gets ".vorenta.json"
// unless it already ends with ".json" ("会議" → "会議.vorenta.json").
std::filesystem::path transcriptSavePath(const std::filesystem::path& chosen);
// Whether a file handed to the application (command line, desktop, a later launch) is a saved
// transcript to open rather than a recording to choose: its name ends with ".vorenta.json".
bool isSavedTranscriptFile(const std::filesystem::path& file);
// The name proposed for saving the transcript of `source` ("meeting.m4a" →
// "meeting.vorenta.json"; "transcript.vorenta.json" without a source).
std::string proposedTranscriptFileName(const std::filesystem::path& source);

// Whether the playback store should take the controller's working copy `converted` now. Taking
// it moves the file, so not while an operation works on it (the run exports its chunks from it);
// and only once per copy (`taken` is the copy last taken, if any).
bool shouldTakeWorkingCopy(bool isProcessing, const std::optional<std::filesystem::path>& converted,
                           const std::optional<std::filesystem::path>& taken);

// Status texts of a save (an export or a saved transcript).
std::string savedStatusText(const std::filesystem::path& written);  // "保存しました: <name>"
std::string saveErrorStatusText(const std::string& description);  // "保存エラー: <description>"
inline constexpr const char* kSaveCancelledText = "保存がキャンセルされました。";

}  // namespace vorenta
