/*
 * Observes the view model: each published change passes through publishedChanged, which updates
 * the window's own state (status override, tracked playback copy, document path). refresh then
 * builds MainWindowInputs from the model, adds the window's status, and render turns the derived
 * MainWindowState into widget text, enablement and visibility. User actions recheck the last
 * rendered state_ and call the model's operations, and their results come back as further
 * published changes. Dialogs and application hooks are injected. The model is held by reference
 * and the destructor unregisters from it, so it must outlive the window.
 */
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "audio/AudioExporter.h"
#include "audio/TempAudioStore.h"
#include "core/InputDrop.h"
#include "core/TranscriptionViewModel.h"
#include "mainwindow/DimmingOverlay.h"
#include "mainwindow/FileDropRow.h"
#include "platform/Error.h"
#include "platform/Version.h"
#include "update/UpdateInfo.h"

// The icons are compiled into the static views library; a static library's resources must be
// registered by hand, or the linker drops them.
static void initViewResources() {
    Q_INIT_RESOURCE(icons);
}

namespace vorenta::ui {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// Both helpers go through std::string, which QString converts to and from as UTF-8.
fs::path path(const QString& s) {
    return fs::path(s.toStdString());
}

// The content-sniffed MIME type of a file with its aliases and parents.
std::vector<std::string> sniffMime(const fs::path& file) {
    // MatchContent judges the file by its bytes, not its extension, so a renamed file is typed by
    // what it holds.
    QMimeDatabase db;
    const QMimeType type =
        db.mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchContent);
    // The exact type comes first, then its aliases and ancestors, so a caller matching a broader
    // type still finds it.
    std::vector<std::string> names{type.name().toStdString()};
    for (const QString& n : type.aliases()) names.push_back(n.toStdString());
    for (const QString& n : type.allAncestors()) names.push_back(n.toStdString());
    return names;
}

QString filterFor(ExportType type) {
    QStringList filters;
    for (const auto& pattern : exportFilePatterns(type)) {
        const QString p = q(pattern);
        // A pattern such as "*.srt" becomes "SRT (*.srt)": mid(2) drops the leading "*." and the
        // rest is upper-cased.
        filters << QStringLiteral("%1 (%2)").arg(p.mid(2).toUpper(), p);
    }
    // Joined with ";;", Qt's filter separator; exportAs splits the result back into a list.
    return filters.join(QStringLiteral(";;"));
}

QLabel* secondaryLabel(QWidget* parent, bool small) {
    auto* label = new QLabel(parent);
    // Secondary labels take the placeholder colour; small ones also shrink to 85% of the point
    // size, like the file row's name.
    label->setForegroundRole(QPalette::PlaceholderText);
    if (small) {
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        label->setFont(f);
    }
    return label;
}

}  // namespace

MainWindow::MainWindow(TranscriptionViewModel& vm, Hooks hooks, FileDialogs dialogs,
                       QWidget* parent)
    : QMainWindow(parent), vm_(vm), hooks_(std::move(hooks)), dialogs_(std::move(dialogs)) {
    initViewResources();
    setWindowTitle(QStringLiteral("Vorenta"));
    // This icon lives in the resource registered just above, so the registration must run first.
    setWindowIcon(QIcon(QStringLiteral(":/vorenta/vorenta.svg")));
    resize(1000, 700);

    auto* central = new QWidget(this);
    // Kept so setTranscriptView can later swap the placeholder in place.
    column_ = new QVBoxLayout(central);
    column_->setSpacing(12);

    fileRow_ = new FileDropRow(central);
    column_->addWidget(fileRow_);
    connect(fileRow_->chooseButton(), &QPushButton::clicked, this, &MainWindow::chooseWithDialog);
    connect(fileRow_, &FileDropRow::filesDropped, this, &MainWindow::dropFiles);

    auto* commands = new QHBoxLayout;
    start_ = new QPushButton(central);
    start_->setObjectName(QStringLiteral("startButton"));
    // Being the default button, it is pressed by Enter.
    start_->setDefault(true);
    dictionary_ = new QPushButton(QStringLiteral("カスタム辞書編集"), central);
    dictionary_->setObjectName(QStringLiteral("dictionaryButton"));
    speaker_ = new QPushButton(QStringLiteral("話者名を編集・保存"), central);
    speaker_->setObjectName(QStringLiteral("speakerButton"));
    reevaluate_ = new QPushButton(central);
    reevaluate_->setObjectName(QStringLiteral("reevaluateButton"));
    for (auto* b : {start_, dictionary_, speaker_, reevaluate_}) commands->addWidget(b);
    commands->addStretch();
    column_->addLayout(commands);
    connect(start_, &QPushButton::clicked, this, &MainWindow::startOrCancel);
    connect(reevaluate_, &QPushButton::clicked, this, &MainWindow::reevaluateOrCancel);
    // Hooks are optional; an empty one leaves the button without effect.
    connect(dictionary_, &QPushButton::clicked, this, [this] {
        if (hooks_.openDictionary) hooks_.openDictionary();
    });
    connect(speaker_, &QPushButton::clicked, this, [this] {
        if (hooks_.openSpeakerEditor) hooks_.openSpeakerEditor();
    });

    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(10);
    spinner_ = new QProgressBar(central);
    spinner_->setObjectName(QStringLiteral("spinner"));
    // A range of 0 to 0 makes Qt draw a busy animation instead of a value.
    spinner_->setRange(0, 0);  // indeterminate
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 12);
    status_ = new QLabel(central);
    status_->setObjectName(QStringLiteral("statusText"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    remaining_ = secondaryLabel(central, true);
    remaining_->setObjectName(QStringLiteral("remainingTime"));
    percent_ = secondaryLabel(central, false);
    percent_->setObjectName(QStringLiteral("percent"));
    percent_->setMinimumWidth(32);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_ = new QProgressBar(central);
    progress_->setObjectName(QStringLiteral("progressBar"));
    // Thousandths give render a rounded mapping of a 0..1 fraction: 0.4567 becomes 457.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    QFont mono = remaining_->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    remaining_->setFont(mono);
    percent_->setFont(mono);
    progressRow->addWidget(spinner_);
    progressRow->addWidget(status_, 1);
    progressRow->addWidget(remaining_);
    progressRow->addWidget(percent_);
    progressRow->addWidget(progress_);
    column_->addLayout(progressRow);

    // Placeholder until setTranscriptView supplies the real table.
    transcriptView_ = new QWidget(central);
    transcriptView_->setObjectName(QStringLiteral("transcriptPlaceholder"));
    column_->addWidget(transcriptView_, 1);
    setCentralWidget(central);

    buildToolbar();
    buildMenus();
    // Overlays come after setCentralWidget because buildOverlays parents them to centralWidget().
    buildOverlays();

    // Registered only after every widget exists, since a notification calls render; refresh then
    // shows the initial state without waiting for a change.
    vm_.addObserver(this);
    refresh();
}

MainWindow::~MainWindow() {
    vm_.removeObserver(this);
}

void MainWindow::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("toolbar"));
    bar->setObjectName(QStringLiteral("mainToolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // The expanding spacer pushes the export button and the settings action to the toolbar's right
    // end.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    exportMenu_ = new QMenu(QStringLiteral("エクスポート"), this);
    for (ExportType type : kExportTypes) {
        QAction* a = exportMenu_->addAction(q(std::string(exportMenuTitle(type))));
        // The type is stored as action data so exportAction can find the entry by type.
        a->setData(static_cast<int>(type));
        connect(a, &QAction::triggered, this, [this, type] { exportAs(type); });
    }
    exportButton_ = new QToolButton(bar);
    exportButton_->setObjectName(QStringLiteral("exportMenuButton"));
    exportButton_->setText(QStringLiteral("エクスポート"));
    exportButton_->setMenu(exportMenu_);
    // InstantPopup opens the menu on any click; the button has no action of its own.
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    exportButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(exportButton_);

    // The theme's icon wins; the bundled gear is used when the theme has none.
    const QIcon gear = QIcon::fromTheme(QStringLiteral("preferences-system"),
                                        QIcon(QStringLiteral(":/vorenta/gear.svg")));
    settingsAction_ = bar->addAction(gear, QStringLiteral("設定"), this, [this] {
        if (hooks_.openSettings) hooks_.openSettings();
    });
    settingsAction_->setObjectName(QStringLiteral("settingsButton"));
    settingsAction_->setToolTip(QStringLiteral("設定"));
}

void MainWindow::buildMenus() {
    // File offers no command that opens another main window: the application has one.
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル"));
    openAction_ = file->addAction(QStringLiteral("開く…"), this, &MainWindow::openWithDialog);
    openAction_->setShortcut(QKeySequence::Open);
    saveAction_ = file->addAction(QStringLiteral("保存"), this, &MainWindow::saveCurrent);
    saveAction_->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("終了"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ"));
    help->addAction(QStringLiteral("アップデートを確認…"), this, [this] {
        if (hooks_.checkForUpdates) hooks_.checkForUpdates();
    });
    help->addSeparator();
    QAction* helpAction = help->addAction(QStringLiteral("Vorenta ヘルプ"), this, [this] {
        if (hooks_.showHelp) hooks_.showHelp();
    });
    // Two shortcuts: Ctrl+? and the platform's help key.
    helpAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence::HelpContents});
    help->addSeparator();
    help->addAction(QStringLiteral("About Vorenta"), this, &MainWindow::showAbout);
}

void MainWindow::buildOverlays() {
    QWidget* central = centralWidget();
    // Both overlays are children of the central widget, so they cover the rows but not the toolbar
    // or menus; render shows and raises them.
    modelOverlay_ = new DimmingOverlay(central);
    modelOverlay_->setObjectName(QStringLiteral("modelOverlay"));
    auto* busy = new QProgressBar(modelOverlay_->card());
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(120);
    modelOverlay_->cardLayout()->addWidget(busy, 0, Qt::AlignHCenter);
    modelOverlayText_ = secondaryLabel(modelOverlay_->card(), true);
    modelOverlayText_->setObjectName(QStringLiteral("modelOverlayText"));
    modelOverlay_->cardLayout()->addWidget(modelOverlayText_, 0, Qt::AlignHCenter);

    jsonOverlay_ = new DimmingOverlay(central);
    jsonOverlay_->setObjectName(QStringLiteral("jsonOverlay"));
    jsonProgress_ = new QProgressBar(jsonOverlay_->card());
    jsonProgress_->setRange(0, 1000);
    jsonProgress_->setTextVisible(false);
    jsonProgress_->setFixedWidth(200);
    jsonPercent_ = secondaryLabel(jsonOverlay_->card(), true);
    jsonPercent_->setObjectName(QStringLiteral("jsonPercent"));
    jsonMessage_ = secondaryLabel(jsonOverlay_->card(), true);
    jsonMessage_->setObjectName(QStringLiteral("jsonMessage"));
    jsonCancel_ = new QPushButton(QStringLiteral("中止"), jsonOverlay_->card());
    jsonCancel_->setObjectName(QStringLiteral("jsonCancel"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{jsonProgress_, jsonPercent_, jsonMessage_, jsonCancel_})
        jsonOverlay_->cardLayout()->addWidget(w, 0, Qt::AlignHCenter);
    // Only asks the model to cancel; the overlay stays until a published change hides it.
    connect(jsonCancel_, &QPushButton::clicked, this, [this] { vm_.requestCancelJSONExport(); });
}

void MainWindow::setTranscriptView(QWidget* view) {
    // Null or the view already shown is ignored. The old view is deleted, so nobody may keep it;
    // the new one is reparented to the central widget, and the overlays are raised again because
    // the newly parented view would stack above them.
    if (!view || view == transcriptView_) return;
    column_->replaceWidget(transcriptView_, view);
    delete transcriptView_;
    transcriptView_ = view;
    view->setParent(centralWidget());
    view->show();
    modelOverlay_->raise();
    jsonOverlay_->raise();
    refresh();
}

QAction* MainWindow::exportAction(ExportType type) const {
    // Linear search by the stored type; nullptr when no entry matches.
    for (QAction* a : exportMenu_->actions())
        if (a->data().toInt() == static_cast<int>(type)) return a;
    return nullptr;
}

void MainWindow::publishedChanged(PublishedProperty property) {
    switch (property) {
        case PublishedProperty::progressText:
            // A newer controller text replaces a status set by drop, open or save.
            windowStatus_.reset();  // the controller's newer text wins
            break;
        case PublishedProperty::convertedAudioURL:
            // The table always plays from the current working copy, taken once the run is done
            // with it.
            TempAudioStore::shared().clear();
            // Resetting takenCopy_ before takeWorkingCopy lets the new converted file be tracked
            // afresh.
            takenCopy_.reset();
            takeWorkingCopy();
            break;
        case PublishedProperty::isProcessing:
            // The end of processing may make the converted file ready to take.
            takeWorkingCopy();
            break;
        case PublishedProperty::selectedURL:
            TempAudioStore::shared().clear();
            takenCopy_.reset();
            // A new selection forgets the document path, so the next save asks for a location
            // again.
            documentPath_.reset();
            break;
        default:
            break;
    }
    refresh();
}

void MainWindow::takeWorkingCopy() {
    const auto& converted = vm_.convertedAudioURL();
    // Whether to take is left to shouldTakeWorkingCopy; takenCopy_ records what was taken last so
    // the same file is not tracked twice.
    if (!shouldTakeWorkingCopy(vm_.isProcessing(), converted, takenCopy_)) return;
    TempAudioStore::shared().track(*converted);
    takenCopy_ = converted;
}

void MainWindow::refresh() {
    MainWindowInputs in = mainWindowInputs(vm_);
    // The window's own status is layered over the model's snapshot.
    in.windowStatus = windowStatus_;
    render(std::move(in));
}

void MainWindow::render(MainWindowInputs in) {
    // Kept so the action handlers can recheck enablement, e.g. a drop that arrives while choosing
    // is disabled is refused.
    state_ = mainWindowState(in);
    const auto& s = state_;
    const auto& selected = vm_.selectedURL();
    fileRow_->setFileName(selected ? q(selected->filename().string()) : QString());
    fileRow_->chooseButton()->setEnabled(s.chooseFileEnabled);
    // Drops are turned off with the chooser, so the row neither highlights nor accepts while
    // disabled.
    fileRow_->setAcceptDrops(s.chooseFileEnabled);
    start_->setText(q(s.startButtonLabel));
    start_->setEnabled(s.startButtonEnabled);
    dictionary_->setEnabled(s.dictionaryButtonEnabled);
    speaker_->setEnabled(s.speakerButtonEnabled);
    reevaluate_->setText(q(s.reevaluateButtonLabel));
    reevaluate_->setEnabled(s.reevaluateButtonEnabled);
    exportButton_->setEnabled(s.exportMenuEnabled);
    exportMenu_->setEnabled(s.exportMenuEnabled);
    settingsAction_->setEnabled(s.settingsButtonEnabled);
    openAction_->setEnabled(s.openTranscriptEnabled);
    saveAction_->setEnabled(s.saveTranscriptEnabled);
    transcriptView_->setEnabled(s.tableEnabled);

    spinner_->setVisible(s.showSpinner);
    status_->setText(q(s.statusText));
    status_->setForegroundRole(s.statusTextIsPrimary ? QPalette::WindowText
                                                     : QPalette::PlaceholderText);
    // The remaining time shows only when it has text.
    remaining_->setVisible(s.showProgressDetails && !s.remainingTimeText.empty());
    remaining_->setText(q(s.remainingTimeText));
    percent_->setVisible(s.showProgressDetails);
    percent_->setText(q(s.percentText));
    progress_->setVisible(s.showProgressDetails);
    // Fraction to thousandths with half-up rounding: 0.9996 gives 1000, 0.0004 gives 0.
    progress_->setValue(static_cast<int>(s.progressBarValue * 1000 + 0.5));
    // The property exposes completion to styles and tests; the green chunk is also set directly
    // below.
    progress_->setProperty("complete", s.progressBarIsGreen);
    progress_->setStyleSheet(s.progressBarIsGreen
                                 ? QStringLiteral("QProgressBar::chunk { background: #34a853; }")
                                 : QString());

    modelOverlay_->setVisible(s.showModelOverlay);
    modelOverlayText_->setText(q(s.modelOverlayText));
    jsonOverlay_->setVisible(s.showJSONOverlay);
    jsonProgress_->setValue(static_cast<int>(s.jsonOverlayProgress * 1000 + 0.5));
    jsonPercent_->setText(q(s.jsonOverlayPercentText));
    jsonMessage_->setText(q(s.jsonOverlayMessage));
    jsonCancel_->setEnabled(s.jsonCancelEnabled);
    // Raised so the overlays stay above the transcript view; the JSON overlay goes last so it is
    // on top when both show.
    if (s.showModelOverlay) modelOverlay_->raise();
    if (s.showJSONOverlay) jsonOverlay_->raise();
}

void MainWindow::setWindowStatus(std::string text) {
    windowStatus_ = std::move(text);
    refresh();
}

void MainWindow::startOrCancel() {
    // One button serves both ways: it cancels while running and starts on the selected file
    // otherwise.
    if (vm_.isRunning())
        vm_.requestCancel();
    else
        vm_.transcribeSelectedFile();
}

void MainWindow::reevaluateOrCancel() {
    if (vm_.isReevaluatingSpeakers())
        vm_.requestCancel();
    else
        vm_.reevaluateSpeakers();
}

void MainWindow::chooseFile(const fs::path& file) {
    vm_.setSelectedURL(file);
    // Rows and progress text of the previous file are cleared so they are not shown with the new
    // one.
    vm_.setSegments({});
    vm_.clearProgressText();
}

void MainWindow::chooseWithDialog() {
    // Rechecks the last rendered state as well as the injected dialog before asking.
    if (!dialogs_.chooseInput || !state_.chooseFileEnabled) return;
    if (auto chosen = dialogs_.chooseInput(this)) chooseFile(path(*chosen));
}

void MainWindow::dropFiles(const QStringList& files) {
    if (!state_.chooseFileEnabled) return;
    std::vector<fs::path> items;
    for (const QString& f : files) items.push_back(path(f));
    // decideDrop gets the MIME sniffer and the exporter's input check; it yields a file to choose,
    // a message that becomes the window status, or neither, in which case nothing happens.
    const DropDecision d = decideDrop(
        items, sniffMime, [](const fs::path& p) { return AudioExporter::isSupportedInput(p); });
    if (d.file)
        chooseFile(*d.file);
    else if (!d.message.empty())
        setWindowStatus(d.message);
}

void MainWindow::handOver(const QStringList& files) {
    // The window is restored and brought forward even when no files came.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    if (files.isEmpty()) return;
    const fs::path first = path(files.front());
    // Only the first path counts: a saved transcript opens when opening is enabled and is
    // otherwise skipped silently; anything else goes through the drop checks.
    if (isSavedTranscriptFile(first)) {
        if (state_.openTranscriptEnabled) openTranscript(first);
        return;
    }
    dropFiles({files.front()});
}

bool MainWindow::openTranscript(const fs::path& file) {
    // A locked transcript returns false without a message box.
    if (vm_.isTranscriptLocked()) return false;
    if (const auto error = vm_.openTranscriptDocument(file)) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("文字起こしを開けません"), q(*error),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("openErrorBox"));
        box.exec();
        return false;
    }
    // Remembered so the next save writes here without a dialog.
    documentPath_ = file;
    setWindowStatus("開きました: " + file.filename().string());
    return true;
}

TranscriptDocument MainWindow::currentDocument() const {
    return vm_.currentDocument();
}

bool MainWindow::saveTranscript(const fs::path& file) {
    // On an error the status shows it and documentPath_ stays as it was.
    if (const auto error = vm_.saveTranscriptDocument(file)) {
        setWindowStatus(saveErrorStatusText(*error));
        return false;
    }
    documentPath_ = file;
    setWindowStatus(savedStatusText(file));
    return true;
}

void MainWindow::saveCurrent() {
    if (!state_.saveTranscriptEnabled) return;
    // Only the first save of a transcript asks for a location; later ones reuse documentPath_.
    if (documentPath_) {
        saveTranscript(*documentPath_);
        return;
    }
    // No selection gives an empty source; the start folder then stays empty and the dialog picks
    // its own.
    const fs::path source = vm_.selectedURL().value_or(fs::path());
    SaveRequest request;
    request.proposedName = q(proposedTranscriptFileName(source));
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder return false instead of
    // throwing.
    if (!source.empty() && fs::is_directory(source.parent_path(), ec))
        request.startFolder = q(source.parent_path().string());
    request.filters << QStringLiteral("Vorenta 文字起こし (*.vorenta.json)");
    const auto chosen = dialogs_.chooseSaveLocation(this, request);
    if (!chosen) return setWindowStatus(kSaveCancelledText);
    // transcriptSavePath derives the path actually written, which becomes documentPath_ on
    // success.
    saveTranscript(transcriptSavePath(path(*chosen)));
}

void MainWindow::openWithDialog() {
    if (!state_.openTranscriptEnabled || !dialogs_.chooseTranscript) return;
    if (auto chosen = dialogs_.chooseTranscript(this)) openTranscript(path(*chosen));
}

void MainWindow::exportAs(ExportType type) {
    if (!state_.exportMenuEnabled) return;
    // Same start-folder rule as saveCurrent; the filters come from filterFor so the dialog lists
    // this format's patterns.
    const fs::path source = vm_.selectedURL().value_or(fs::path());
    SaveRequest request;
    request.proposedName = q(proposedExportFileName(source, type));
    std::error_code ec;
    if (!source.empty() && fs::is_directory(source.parent_path(), ec))
        request.startFolder = q(source.parent_path().string());
    request.filters = filterFor(type).split(QStringLiteral(";;"));
    const auto chosen = dialogs_.chooseSaveLocation(this, request);
    // A cancelled dialog is reported to the model and nothing is written.
    if (!chosen) return vm_.exportCancelled();
    // Built and written off this thread; the outcome arrives as the controller's progress text
    // (the JSON document with the overlay's progress and cancel).
    vm_.exportTranscript(type, path(*chosen));
}

void MainWindow::showAbout() {
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setWindowTitle(QStringLiteral("About Vorenta"));
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    const QString version = q(applicationVersion());
    box.setText(QStringLiteral("<b>Vorenta</b>"));
    // Both %1 markers receive the same version text.
    box.setInformativeText(
        QStringLiteral("バージョン %1 (%1)<br>© 2026 Vorenta の開発者").arg(version));
    box.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The hook runs before the store is cleared, as Hooks documents.
    if (hooks_.aboutToClose) hooks_.aboutToClose();
    // No converted audio outlives the window.
    TempAudioStore::shared().clear();
    // The close is always accepted.
    event->accept();
}

}  // namespace vorenta::ui
