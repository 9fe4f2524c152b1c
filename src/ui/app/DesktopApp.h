#pragma once
// The running application: the controller on the GUI thread, its one main window, the help
// window, the launch-time update check, the completion notice, and the autosave of the open
// transcript (every minute and on quit, offered back after a crash).
#include <QDialog>
#include <QObject>
#include <QTimer>
#include <memory>

#include "app/QtExecutor.h"
#include "core/AutosaveSession.h"
#include "mainwindow/MainWindow.h"
#include "platform/UserDefaults.h"

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

class QtUpdateAlerts;

class DesktopApp final : public QObject {
    Q_OBJECT
public:
    DesktopApp();
    ~DesktopApp() override;

    // Shows the window, offers back a transcript a crash left, opens `files` (the first one),
    // then starts the model check and the update check.
    void start(const QStringList& files);
    MainWindow& window() { return *window_; }
    TranscriptionViewModel& controller() { return *vm_; }

    // Writes the open transcript to the autosave document (nothing without rows).
    void autosave();

private:
    void offerRecovery();
    void checkForUpdates(bool silent);
    // Shows a sheet window-modal over the main window; it is deleted when closed.
    void openSheet(QDialog* sheet);

    QtExecutor executor_{this};
    UserDefaults defaults_;
    std::unique_ptr<TranscriptionViewModel> vm_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QtUpdateAlerts> alerts_;
    AutosaveSession autosave_;
    std::optional<std::filesystem::path> recoverable_;
    QTimer autosaveTimer_;
};

}  // namespace vorenta::ui
