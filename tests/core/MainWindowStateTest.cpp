/*
 * Exercises the pure functions that turn the controller's flags into the main window's state.
 * These cover which buttons are enabled and how they are labelled, the progress row and overlays,
 * and the status line. The file also covers the formatting helpers for remaining time and percent,
 * and the export menu's titles, names and file patterns. Finally it tests the rule for taking the
 * working audio copy and the path helpers for saved .vorenta.json transcripts. Every case builds a
 * MainWindowInputs, with untouched fields left at their defaults, and compares the result field by
 * field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/MainWindowState.h"
#include "export/TranscriptDocument.h"

namespace vorenta {
namespace {

// The window's buttons through the phases of the controller's work.
TEST(MainWindowStateTest, ButtonsFollowThePhasesOfTheWork) {
    // Expected values follow the field order choose, start, dictionary, speaker, reevaluate,
    // exportMenu, settings, table, open, save, then the two button labels.
    struct Phase {
        const char* name;
        MainWindowInputs in;
        bool choose, start, dictionary, speaker, reevaluate, exportMenu, settings, table, open,
            save;
        const char* startLabel;
        const char* reevaluateLabel;
    };
    // Sets only the five flags, in this argument order: file, running, processing, reeval, rows.
    auto in = [](bool file, bool running, bool processing, bool reeval, bool rows) {
        MainWindowInputs i;
        i.hasSelectedFile = file;
        i.isRunning = running;
        i.isProcessing = processing;
        i.isReevaluatingSpeakers = reeval;
        i.hasRows = rows;
        return i;
    };
    // Downloading models disables only the settings button. A JSON export disables the export menu
    // and opening a transcript.
    MainWindowInputs downloading = in(true, false, false, false, true);
    downloading.showModelDownloading = true;
    MainWindowInputs exportingJSON = in(true, false, false, false, true);
    exportingJSON.isExportingJSON = true;
    // While a run is starting but not yet processing, file choice stays open and the start button
    // is relabelled 中止. Once processing, only that button stays enabled. Re-evaluating relabels
    // the re-evaluate button and keeps the speaker, re-evaluate and export controls enabled.
    const Phase phases[] = {
        {"nothing chosen", in(false, false, false, false, false), true, false, true, false, false,
         false, true, true, true, false, "文字起こし開始", "話者再評価"},
        {"file chosen", in(true, false, false, false, false), true, true, true, false, false, false,
         true, true, true, false, "文字起こし開始", "話者再評価"},
        {"run starting", in(true, true, false, false, false), true, true, false, false, false,
         false, true, true, false, false, "中止", "話者再評価"},
        {"run working", in(true, true, true, false, false), false, true, false, false, false, false,
         false, false, false, false, "中止", "話者再評価"},
        {"rows published", in(true, false, false, false, true), true, true, true, true, true, true,
         true, true, true, true, "文字起こし開始", "話者再評価"},
        {"rows opened without a file", in(false, false, false, false, true), true, false, true,
         true, true, true, true, true, true, true, "文字起こし開始", "話者再評価"},
        {"re-evaluating", in(true, false, true, true, true), false, false, false, true, true, true,
         false, false, false, false, "文字起こし開始", "評価を中止"},
        {"models downloading", downloading, true, true, true, true, true, true, false, true, true,
         true, "文字起こし開始", "話者再評価"},
        {"JSON exporting", exportingJSON, true, true, true, true, true, false, true, true, false,
         true, "文字起こし開始", "話者再評価"},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.name);
        const auto s = mainWindowState(p.in);
        EXPECT_EQ(s.chooseFileEnabled, p.choose);
        EXPECT_EQ(s.startButtonEnabled, p.start);
        EXPECT_EQ(s.dictionaryButtonEnabled, p.dictionary);
        EXPECT_EQ(s.speakerButtonEnabled, p.speaker);
        EXPECT_EQ(s.reevaluateButtonEnabled, p.reevaluate);
        EXPECT_EQ(s.exportMenuEnabled, p.exportMenu);
        EXPECT_EQ(s.settingsButtonEnabled, p.settings);
        EXPECT_EQ(s.tableEnabled, p.table);
        EXPECT_EQ(s.openTranscriptEnabled, p.open);
        EXPECT_EQ(s.saveTranscriptEnabled, p.save);
        EXPECT_EQ(s.startButtonLabel, p.startLabel);
        EXPECT_EQ(s.reevaluateButtonLabel, p.reevaluateLabel);
    }
}

// Details appear only while processing with progress above zero. A missing or zero estimate shows
// no remaining text. 0.995 rounds to 100% but the bar turns green only at exactly 1.0, and 0.4 s
// left still shows 00:00.
TEST(MainWindowStateTest, ProgressRowShowsDetailsOnlyWhileProcessingWithProgress) {
    struct Case {
        bool processing;
        double progress;
        std::optional<double> remaining;
        bool spinner, details;
        const char* remainingText;
        const char* percent;
        bool green;
    } cases[] = {
        {false, 0.5, 30.0, false, false, "", "", false},
        {true, 0.0, 30.0, true, false, "", "", false},
        {true, 0.25, std::nullopt, true, true, "", "25%", false},
        {true, 0.25, 0.0, true, true, "", "25%", false},
        {true, 0.25, 75.0, true, true, "残り 01:15", "25%", false},
        {true, 0.995, 0.4, true, true, "残り 00:00", "100%", false},
        {true, 1.0, std::nullopt, true, true, "", "100%", true},
        {true, 0.005, 3725.0, true, true, "残り 1:02:05", "1%", false},
    };
    for (const auto& c : cases) {
        MainWindowInputs in;
        in.isRunning = in.isProcessing = c.processing;
        in.transcriptionProgress = c.progress;
        in.estimatedSecondsRemaining = c.remaining;
        in.progressText = "話者分離中... (チャンク1/2)";
        const auto s = mainWindowState(in);
        SCOPED_TRACE(std::to_string(c.progress) + (c.processing ? " processing" : " idle"));
        EXPECT_EQ(s.showSpinner, c.spinner);
        EXPECT_EQ(s.statusTextIsPrimary, c.processing);
        EXPECT_EQ(s.showProgressDetails, c.details);
        EXPECT_EQ(s.remainingTimeText, c.remainingText);
        EXPECT_EQ(s.percentText, c.percent);
        EXPECT_EQ(s.progressBarIsGreen, c.green);
        EXPECT_EQ(s.statusText, "話者分離中... (チャンク1/2)");
    }
}

// Once the window status is set, even to an empty string, it replaces the progress text.
TEST(MainWindowStateTest, WindowStatusReplacesTheProgressText) {
    MainWindowInputs in;
    in.progressText = "完了";
    EXPECT_EQ(mainWindowState(in).statusText, "完了");
    in.windowStatus = "保存しました: meeting.srt";
    EXPECT_EQ(mainWindowState(in).statusText, "保存しました: meeting.srt");
    in.windowStatus = "";  // an emptied status (a new file chosen) also hides the old text
    EXPECT_EQ(mainWindowState(in).statusText, "");
}

// With no message, the model overlay shows its fixed downloading text. The JSON overlay percent is
// rounded, so 0.425 becomes 43%.
TEST(MainWindowStateTest, OverlaysCarryTheirTextsAndCancel) {
    MainWindowInputs in;
    auto s = mainWindowState(in);
    EXPECT_FALSE(s.showModelOverlay);
    EXPECT_FALSE(s.showJSONOverlay);
    EXPECT_FALSE(s.jsonCancelEnabled);

    in.showModelDownloading = true;
    EXPECT_EQ(mainWindowState(in).modelOverlayText, "モデルダウンロード中…");
    in.modelDownloadingMessage = "ダウンロード中: 3/7";
    s = mainWindowState(in);
    EXPECT_TRUE(s.showModelOverlay);
    EXPECT_EQ(s.modelOverlayText, "ダウンロード中: 3/7");

    in.isExportingJSON = true;
    in.jsonExportProgress = 0.425;
    in.jsonExportMessage = "書き出し中... (17/40)";
    s = mainWindowState(in);
    EXPECT_TRUE(s.showJSONOverlay);
    EXPECT_TRUE(s.showModelOverlay);  // independent of each other
    EXPECT_EQ(s.jsonOverlayPercentText, "43%");
    EXPECT_DOUBLE_EQ(s.jsonOverlayProgress, 0.425);
    EXPECT_EQ(s.jsonOverlayMessage, "書き出し中... (17/40)");
    EXPECT_TRUE(s.jsonCancelEnabled);
    in.isRequestCancelJSONExport = true;  // asked once; a second press changes nothing
    EXPECT_FALSE(mainWindowState(in).jsonCancelEnabled);
}

TEST(MainWindowStateTest, RemainingTimeAndPercentTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double seconds;
        const char* text;
    } times[] = {{0, "残り 00:00"},        {59.9, "残り 00:59"},   {75, "残り 01:15"},
                 {3599.99, "残り 59:59"},  {3600, "残り 1:00:00"}, {3725, "残り 1:02:05"},
                 {36000, "残り 10:00:00"}, {-5, "残り 00:00"},     {nan, "残り 00:00"},
                 {inf, "残り 00:00"}};
    for (const auto& t : times) EXPECT_EQ(formatRemainingTime(t.seconds), t.text) << t.seconds;
    struct {
        double fraction;
        const char* text;
    } percents[] = {{0, "0%"},   {0.004, "0%"}, {0.005, "1%"}, {0.125, "13%"}, {0.995, "100%"},
                    {1, "100%"}, {1.7, "100%"}, {-0.2, "0%"},  {nan, "0%"}};
    for (const auto& p : percents) EXPECT_EQ(formatPercent(p.fraction), p.text) << p.fraction;
}

// Each case also checks its place in kExportTypes, which fixes the menu order.
TEST(MainWindowStateTest, ExportMenuEntriesAndProposedNames) {
    struct {
        ExportType type;
        const char* title;
        const char* proposed;  // for /data/会議/meeting.m4a
        std::vector<std::string> patterns;
    } cases[] = {
        {ExportType::srt, "SRT を保存", "meeting.srt", {"*.srt", "*.txt"}},
        {ExportType::txt, "テキスト を保存", "meeting.txt", {"*.txt"}},
        {ExportType::csv, "CSV を保存", "meeting.csv", {"*.csv", "*.txt"}},
        {ExportType::json, "JSON を保存", "meeting.json", {"*.json", "*.txt"}},
        {ExportType::markdown, "Markdown を保存", "meeting.md", {"*.md", "*.txt"}},
    };
    size_t i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(kExportTypes[i++], c.type);  // menu order
        EXPECT_EQ(exportMenuTitle(c.type), c.title);
        EXPECT_EQ(proposedExportFileName("/data/会議/meeting.m4a", c.type), c.proposed);
        EXPECT_EQ(exportFilePatterns(c.type), c.patterns);
    }
    // Only the last extension is replaced, a name without one gets the extension appended, and an
    // empty path falls back to "transcript".
    EXPECT_EQ(proposedExportFileName("/x/rec.2024.01.wav", ExportType::srt), "rec.2024.01.srt");
    EXPECT_EQ(proposedExportFileName("/x/noext", ExportType::csv), "noext.csv");
    EXPECT_EQ(proposedExportFileName("", ExportType::markdown), "transcript.md");
    EXPECT_EQ(savedStatusText("/out/会議.srt"), "保存しました: 会議.srt");
    EXPECT_EQ(saveErrorStatusText("書き込めません"), "保存エラー: 書き込めません");
}

// A copy is taken only when no run is processing, a converted copy exists, and it differs from the
// copy already taken.
TEST(MainWindowStateTest, WorkingCopyIsTakenOnceAndNeverWhileInUse) {
    const std::filesystem::path a = "/tmp/vorenta-a.m4a", b = "/tmp/vorenta-b.m4a";
    struct {
        bool processing;
        std::optional<std::filesystem::path> converted, taken;
        bool take;
    } cases[] = {
        {true, a, std::nullopt, false},  // the run still exports its chunks from it
        {false, a, std::nullopt, true},
        {false, a, a, false},  // already in the store
        {false, b, a, true},   // a new copy
        {false, std::nullopt, a, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldTakeWorkingCopy(c.processing, c.converted, c.taken), c.take);
}

// The suffix .vorenta.json is appended unless the name already ends with it, or is a .json file
// with a non-empty stem. A recording's name therefore gains the suffix instead of being replaced.
TEST(MainWindowStateTest, SavedTranscriptNames) {
    struct {
        const char* chosen;
        const char* saved;
    } cases[] = {
        {"/d/会議", "/d/会議.vorenta.json"},
        {"/d/会議.vorenta.json", "/d/会議.vorenta.json"},
        {"/d/会議.json", "/d/会議.json"},
        {"/d/meeting.m4a", "/d/meeting.m4a.vorenta.json"},  // never over the recording
        {"/d/.json", "/d/.json.vorenta.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(transcriptSavePath(c.chosen).string(), c.saved);
    EXPECT_EQ(proposedTranscriptFileName("/rec/meeting.m4a"), "meeting.vorenta.json");
    // Relative source paths resolve against the document's folder, absolute ones are kept, and an
    // empty path stays empty.
    EXPECT_EQ(resolveDocumentPath("/d/s/t.vorenta.json", "meeting.m4a"), "/d/s/meeting.m4a");
    EXPECT_EQ(resolveDocumentPath("/d/s/t.vorenta.json", "../rec/a.wav"), "/d/rec/a.wav");
    EXPECT_EQ(resolveDocumentPath("/d/s/t.vorenta.json", "/abs/a.wav"), "/abs/a.wav");
    EXPECT_EQ(resolveDocumentPath("/d/s/t.vorenta.json", ""), "");
    EXPECT_TRUE(isSavedTranscriptFile("/d/会議.vorenta.json"));
    EXPECT_FALSE(isSavedTranscriptFile("/d/.vorenta.json"));  // a hidden file, not a transcript
    EXPECT_FALSE(isSavedTranscriptFile("/d/会議.json"));
    EXPECT_FALSE(isSavedTranscriptFile("/d/vorenta.json.m4a"));
    EXPECT_EQ(proposedTranscriptFileName(""), "transcript.vorenta.json");
}

}  // namespace
}  // namespace vorenta
