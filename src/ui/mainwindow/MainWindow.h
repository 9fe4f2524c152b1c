#pragma once
// The main window: the file row, the command row, the progress row, the transcript view, the
// toolbar with the export menu and the settings button, the ファイル and ヘルプ menus, and the
// overlays of the model download and the JSON export. It reads the controller's published state
// (through MainWindowState) and calls the controller's operations; it keeps no rule of its own.
#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/MainWindowState.h"
#include "core/TranscriptionObserver.h"
#include "export/TranscriptDocument.h"
#include "mainwindow/FileDialogs.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

class DimmingOverlay;
class FileDropRow;

class MainWindow final : public QMainWindow, private TranscriptionObserver {
    Q_OBJECT
public:
    // What the window asks of the rest of the application.
    struct Hooks {
        std::function<void()> openSettings;       // the gear button
        std::function<void()> openDictionary;     // "カスタム辞書編集"
        std::function<void()> openSpeakerEditor;  // "話者名を編集・保存"
        std::function<void()> checkForUpdates;    // "アップデートを確認…"
        std::function<void()> showHelp;           // "Vorenta ヘルプ"
        std::function<void()> aboutToClose;       // before the playback copy is cleared
    };

    MainWindow(TranscriptionViewModel& vm, Hooks hooks = {},
               FileDialogs dialogs = FileDialogs::standard(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Puts `view` (the transcript table) where the rows are shown; the window owns it.
    void setTranscriptView(QWidget* view);
    QWidget* transcriptView() const { return transcriptView_; }

    // The same steps as the file chooser: select `file`, empty the rows and the status.
    void chooseFile(const std::filesystem::path& file);
    // A drop of these local files (only the first counts).
    void dropFiles(const QStringList& files);
    // Opens a saved transcript; a refusal is shown in a message box and changes nothing.
    bool openTranscript(const std::filesystem::path& file);
    // Writes the open transcript to `file`; the outcome goes to the status text.
    bool saveTranscript(const std::filesystem::path& file);
    // The open transcript as a document (source, playback copy, settings, rows).
    TranscriptDocument currentDocument() const;
    // The export of one menu entry, through the save dialog.
    void exportAs(ExportType type);
    // A later launch handed over its files: raise the window and open the first one.
    void handOver(const QStringList& files);

    // The state last shown (for tests and the benchmark).
    const MainWindowState& shownState() const { return state_; }
    QAction* exportAction(ExportType type) const;
    QToolButton* exportMenuButton() const { return exportButton_; }
    QAction* settingsAction() const { return settingsAction_; }
    QAction* openAction() const { return openAction_; }
    QAction* saveAction() const { return saveAction_; }
    FileDropRow* fileRow() const { return fileRow_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* dictionaryButton() const { return dictionary_; }
    QPushButton* speakerButton() const { return speaker_; }
    QPushButton* reevaluateButton() const { return reevaluate_; }
    QLabel* statusLabel() const { return status_; }
    DimmingOverlay* modelOverlay() const { return modelOverlay_; }
    DimmingOverlay* jsonOverlay() const { return jsonOverlay_; }

    // Shows `in` as it is (the controller's snapshot plus the window's own status).
    void render(MainWindowInputs in);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void publishedChanged(PublishedProperty property) override;
    void refresh();
    void takeWorkingCopy();
    void buildMenus();
    void buildToolbar();
    void buildOverlays();
    void setWindowStatus(std::string text);
    void startOrCancel();
    void reevaluateOrCancel();
    void chooseWithDialog();
    void openWithDialog();
    void saveCurrent();
    void showAbout();

    TranscriptionViewModel& vm_;
    Hooks hooks_;
    FileDialogs dialogs_;
    MainWindowState state_;
    std::optional<std::string> windowStatus_;
    std::optional<std::filesystem::path> documentPath_;
    std::optional<std::filesystem::path> takenCopy_;  // the working copy the store took last

    FileDropRow* fileRow_;
    QPushButton* start_;
    QPushButton* dictionary_;
    QPushButton* speaker_;
    QPushButton* reevaluate_;
    QProgressBar* spinner_;
    QLabel* status_;
    QLabel* remaining_;
    QLabel* percent_;
    QProgressBar* progress_;
    QVBoxLayout* column_;
    QWidget* transcriptView_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    DimmingOverlay* modelOverlay_ = nullptr;
    QLabel* modelOverlayText_ = nullptr;
    DimmingOverlay* jsonOverlay_ = nullptr;
    QProgressBar* jsonProgress_ = nullptr;
    QLabel* jsonPercent_ = nullptr;
    QLabel* jsonMessage_ = nullptr;
    QPushButton* jsonCancel_ = nullptr;
};

}  // namespace vorenta::ui
