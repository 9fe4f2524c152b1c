#include "app/DesktopApp.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/DesktopNotifier.h"
#include "app/QtUpdateAlerts.h"
#include "core/TranscriptionViewModel.h"
#include "help/HelpWindow.h"
#include "platform/Paths.h"
#include "sheets/DictionarySheet.h"
#include "sheets/SettingsSheet.h"
#include "sheets/SpeakerSheet.h"
#include "speakers/JSONSpeakerStore.h"
#include "table/TranscriptEditorWidget.h"

namespace vorenta::ui {

namespace {
constexpr int kAutosaveIntervalMs = 60 * 1000;
}

DesktopApp::DesktopApp() : autosave_(paths::appData()) {
    ViewModelDependencies deps{executor_,
                               makeRunServices(),
                               std::make_unique<JSONSpeakerStore>(),
                               std::make_shared<DesktopNotifier>(),
                               &defaults_,
                               {},
                               paths::resources() / "dummy_cohort.json"};
    vm_ = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);

    MainWindow::Hooks hooks;
    hooks.checkForUpdates = [this] { checkForUpdates(false); };
    hooks.showHelp = [] { HelpWindow::showShared(); };
    hooks.aboutToClose = [this] {
        autosave();
        autosave_.end();
        // The application ends with its main window; the help window goes with it.
        if (HelpWindow* help = HelpWindow::shared()) help->close();
    };
    hooks.openSettings = [this] { openSheet(new SettingsSheet(*vm_, window_.get())); };
    hooks.openDictionary = [this] {
        auto* sheet = new DictionarySheet(*vm_, window_.get());
        // Closing the editor puts the dictionary into every row of the open transcript.
        connect(sheet, &QDialog::finished, this, [this] { vm_->reapplyCustomDictionary(); });
        openSheet(sheet);
    };
    hooks.openSpeakerEditor = [this] { openSheet(new SpeakerSheet(*vm_, window_.get())); };
    window_ = std::make_unique<MainWindow>(*vm_, std::move(hooks));
    window_->setTranscriptView(new TranscriptEditorWidget(*vm_));
    alerts_ = std::make_unique<QtUpdateAlerts>(window_.get());

    autosaveTimer_.setInterval(kAutosaveIntervalMs);
    connect(&autosaveTimer_, &QTimer::timeout, this, &DesktopApp::autosave);
}

DesktopApp::~DesktopApp() {
    // The window (and the sheets over it) go first, then the controller, which waits for an
    // update fetch under way; its answer is dropped.
    window_.reset();
    vm_.reset();
}

void DesktopApp::start(const QStringList& files) {
    recoverable_ = autosave_.begin();
    window_->show();
    autosaveTimer_.start();
    // After the window is on screen: the offer, the files, then the checks that may take time.
    QTimer::singleShot(0, this, [this, files] {
        offerRecovery();
        if (!files.isEmpty()) window_->handOver(files);
        vm_->downloadMissingModels();
        checkForUpdates(true);
    });
}

void DesktopApp::offerRecovery() {
    if (!recoverable_) return;
    const auto file = *recoverable_;
    recoverable_.reset();
    QMessageBox box(QMessageBox::Question, QStringLiteral("文字起こしの復元"),
                    QStringLiteral("前回は文字起こしを保存せずに終了しました。"
                                   "自動保存された文字起こしを開きますか？"),
                    QMessageBox::NoButton, window_.get());
    box.setObjectName(QStringLiteral("recoveryBox"));
    QPushButton* open = box.addButton(QStringLiteral("開く"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("開かない"), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    box.exec();
    if (box.clickedButton() == open && window_->openTranscript(file)) return;
    // Not wanted (or unreadable): kept aside so this session's first autosave cannot lose it.
    autosave_.setAsidePrevious();
}

void DesktopApp::autosave() {
    if (vm_->segments().empty()) return;
    try {
        autosave_.save(window_->currentDocument());
    } catch (const std::exception&) {
        // The next minute tries again; the transcript itself is still in memory.
    }
}

void DesktopApp::checkForUpdates(bool silent) {
    // The feed is fetched off this thread; the alerts come back to it.
    vm_->checkForUpdates(silent, *alerts_);
}

void DesktopApp::openSheet(QDialog* sheet) {
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

}  // namespace vorenta::ui
