// The main window over a controller with scripted engines and the real audio layer: what each
// button offers through a run, a cancel, an error and an export; drops; overlays; the save
// dialog's outcomes; saved transcripts; the playback copy.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "UiFixture.h"
#include "audio/TempAudioStore.h"
#include "export/TextExports.h"
#include "mainwindow/DimmingOverlay.h"
#include "mainwindow/FileDropRow.h"
#include "mainwindow/MainWindow.h"

using namespace vorenta;
namespace fs = std::filesystem;

namespace {

// What every control offers at one moment.
struct Controls {
    bool choose, start, dictionary, speaker, reevaluate, exportMenu, settings, open, save;
    QString startLabel, status;
    // The defaulted comparison lets QCOMPARE check every field of two snapshots at once.
    bool operator==(const Controls&) const = default;
};

// A snapshot of the enabled state of every control, plus the start button's label and the status
// text, in the field order of Controls.
Controls controlsOf(ui::MainWindow& w) {
    return {w.fileRow()->chooseButton()->isEnabled(),
            w.startButton()->isEnabled(),
            w.dictionaryButton()->isEnabled(),
            w.speakerButton()->isEnabled(),
            w.reevaluateButton()->isEnabled(),
            w.exportMenuButton()->isEnabled(),
            w.settingsAction()->isEnabled(),
            w.openAction()->isEnabled(),
            w.saveAction()->isEnabled(),
            w.startButton()->text(),
            w.statusLabel()->text()};
}

// Records the window's controls after every change the controller publishes (the window is
// told first, so the record shows what the user saw).
class ControlRecorder final : public TranscriptionObserver {
public:
    // Registers on construction and unregisters on destruction. It holds references, so it must
    // not outlive the controller or the window.
    ControlRecorder(TranscriptionViewModel& vm, ui::MainWindow& w) : vm_(vm), w_(w) {
        vm_.addObserver(this);
    }
    ~ControlRecorder() override { vm_.removeObserver(this); }
    // Every published change, whatever the property, adds one moment that pairs the controller's
    // state with the controls the user saw.
    void publishedChanged(PublishedProperty) override {
        seen.push_back(
            {vm_.isRunning(), vm_.isProcessing(), vm_.segments().empty(), controlsOf(w_)});
    }
    struct Moment {
        bool running, processing, noRows;
        Controls controls;
    };
    std::vector<Moment> seen;

private:
    TranscriptionViewModel& vm_;
    ui::MainWindow& w_;
};

// Save dialog answers, and the requests it was given.
struct ScriptedDialogs {
    // Each call to chooseSaveLocation takes the front answer and removes it. A script therefore
    // lists one answer per dialog it expects, in order; nullopt stands for a cancelled dialog.
    std::vector<std::optional<QString>> answers;
    std::vector<ui::SaveRequest> requests;
    // The returned dialogs call back into this object, so the script must outlive any window it is
    // given to.
    ui::FileDialogs dialogs() {
        ui::FileDialogs d;
        d.chooseSaveLocation = [this](QWidget*, const ui::SaveRequest& r) {
            requests.push_back(r);
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        return d;
    }
};

void waitIdle(TranscriptionViewModel& vm) {
    // Waits up to 60 seconds for both flags to drop, since each run uses the real audio layer.
    QTRY_VERIFY_WITH_TIMEOUT(!vm.isRunning() && !vm.isProcessing(), 60000);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void buttonsThroughARun();
    void buttonsThroughACancel();
    void buttonsThroughAnError();
    void exportThroughTheSaveDialog();
    void dropsTakeTheFirstAcceptedFileOnly();
    void dropFrameFollowsTheDrag();
    void overlaysDimTheWindowAndCarryTheirTexts();
    void savedTranscriptRoundTripsAndBadOnesAreRefused();
    void playbackCopyFollowsTheControllerAndGoesWithTheWindow();
    void transcriptViewCanBeReplaced();
    void menusOfferTheirCommands();
};

void MainWindowTest::buttonsThroughARun() {
    test::UiFixture f;
    ui::MainWindow w(*f.vm, {}, {});
    // With no file chosen only choosing, the dictionary, settings and open are offered. Start
    // stays disabled until a file is chosen.
    const Controls idle{true, false, true, false, false, false, true, true, false, "文字起こし開始",
                        ""};
    QCOMPARE(controlsOf(w), idle);
    QCOMPARE(w.windowTitle(), QStringLiteral("Vorenta"));

    const auto file = f.tone("会議.wav", 10);
    w.chooseFile(file);
    QCOMPARE(w.fileRow()->fileNameLabel()->text(), QStringLiteral("会議.wav"));
    Controls chosen = idle;
    chosen.start = true;
    QCOMPARE(controlsOf(w), chosen);

    // The recorder is attached only after the file is chosen, so the moments it records come from
    // the run itself.
    ControlRecorder rec(*f.vm, w);
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    waitIdle(*f.vm);
    QVERIFY(!rec.seen.empty());
    bool sawWorking = false;
    for (const auto& m : rec.seen) {
        // Working, before the rows are published at the end.
        if (!m.running || !m.processing || !m.noRows) continue;
        sawWorking = true;
        const Controls& c = m.controls;
        QCOMPARE(c.startLabel, QStringLiteral("中止"));
        QVERIFY(c.start);
        QVERIFY(!c.choose && !c.dictionary && !c.settings && !c.reevaluate && !c.open && !c.save &&
                !c.exportMenu);
    }
    QVERIFY(sawWorking);
    // On failure the status text is printed, which is where an error from the run would show.
    QVERIFY2(f.vm->segments().size() == 3, qPrintable(w.statusLabel()->text()));
    const Controls done{true,  true, true, true, true, true, true, true, true, "文字起こし開始",
                        "完了"};
    QCOMPARE(controlsOf(w), done);
    QVERIFY(!w.findChild<QWidget*>("spinner")->isVisibleTo(&w));
}

void MainWindowTest::buttonsThroughACancel() {
    // A 26-second tone is used here, longer than in the other runs, and the cancel below needs the
    // run still working when it is clicked.
    test::UiFixture f(8, std::chrono::milliseconds(150));
    ui::MainWindow w(*f.vm, {}, {});
    w.chooseFile(f.tone("long.wav", 26));
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(f.vm->transcriptionProgress() > 0, 30000);
    // The progress row shows its details while the run works.
    QVERIFY(w.findChild<QWidget*>("percent")->isVisibleTo(&w));
    QVERIFY(w.findChild<QWidget*>("spinner")->isVisibleTo(&w));
    QCOMPARE(w.startButton()->text(), QStringLiteral("中止"));
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    // The click only sets the request. It is cleared again once the run has stopped.
    QVERIFY(f.vm->isRequestCancel());
    waitIdle(*f.vm);
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("中止"));
    QCOMPARE(w.startButton()->text(), QStringLiteral("文字起こし開始"));
    QVERIFY(w.startButton()->isEnabled());
    QVERIFY(w.fileRow()->chooseButton()->isEnabled());
    QVERIFY(w.settingsAction()->isEnabled());
    QVERIFY(!w.findChild<QWidget*>("percent")->isVisibleTo(&w));
    QVERIFY(!f.vm->isRequestCancel());
}

void MainWindowTest::buttonsThroughAnError() {
    test::UiFixture f;
    ui::MainWindow w(*f.vm, {}, {});
    // A text file with an audio name makes the run fail while reading, so the error path is taken.
    const auto fake = f.box.root() / "not-audio.wav";
    test::writeText(fake, "これは音声ではありません");
    w.chooseFile(fake);
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    waitIdle(*f.vm);
    QVERIFY2(w.statusLabel()->text().startsWith(QStringLiteral("エラー: ")),
             qPrintable(w.statusLabel()->text()));
    // Without rows, speakers, re-evaluation, export and save stay off after the error. The
    // expected status is the error text itself, checked above for its prefix.
    const Controls failed{true,
                          true,
                          true,
                          false,
                          false,
                          false,
                          true,
                          true,
                          false,
                          "文字起こし開始",
                          w.statusLabel()->text()};
    QCOMPARE(controlsOf(w), failed);
}

void MainWindowTest::exportThroughTheSaveDialog() {
    test::UiFixture f;
    const fs::path source = f.box.root() / "rec" / "meeting.m4a";
    test::writeText(source, "source");
    fs::create_directories(f.box.root() / "out");
    fs::create_directories(f.box.root() / "locked");
    test::writeText(f.box.root() / "plain", "a file, not a folder");
    // The second row holds a comma and double quotes, which the written CSV has to match exactly
    // against makeCSV.
    const std::vector<SpeakerSegment> rows{f.row(0, 1.5, "A", "はい、始めます。"),
                                           f.row(1.5, 3, "B", "お願いします, \"どうぞ\"")};
    struct Case {
        const char* name;
        ExportType type;
        std::optional<fs::path> answer;
        QString status;
        bool written;
    } cases[] = {
        {"cancelled", ExportType::srt, std::nullopt, "保存がキャンセルされました。", false},
        {"srt", ExportType::srt, f.box.root() / "out" / "a.srt", "保存しました: a.srt", true},
        {"csv", ExportType::csv, f.box.root() / "out" / "b.csv", "保存しました: b.csv", true},
        {"parent is a file", ExportType::txt, f.box.root() / "plain" / "c.txt",
         "保存エラー: ", false},
        {"target is a folder", ExportType::txt, f.box.root() / "locked", "保存エラー: ", false},
    };
    for (const auto& c : cases) {
        ScriptedDialogs script;
        // One scripted answer per case, either the chosen path or nullopt for a dialog that was
        // cancelled.
        script.answers = {c.answer
                              ? std::optional<QString>(QString::fromStdString(c.answer->string()))
                              : std::nullopt};
        // A new window per case, each with its own script, so the requests recorded belong to this
        // case only.
        ui::MainWindow w(*f.vm, {}, script.dialogs());
        f.vm->setSelectedURL(source);
        f.vm->setSegments(rows);
        QVERIFY(w.exportMenuButton()->isEnabled());
        w.exportAction(c.type)->trigger();
        // The file is written off the GUI thread; the outcome arrives as the status text.
        QTRY_VERIFY2(w.statusLabel()->text().startsWith(c.status), c.name);
        QCOMPARE(script.requests.size(), size_t(1));
        // The dialog is offered the name proposedExportFileName derives from the source, and it
        // opens in the source's folder.
        QCOMPARE(script.requests[0].proposedName,
                 QString::fromStdString(proposedExportFileName(source, c.type)));
        QCOMPARE(script.requests[0].startFolder,
                 QString::fromStdString(source.parent_path().string()));
        if (c.written) {
            const std::string text = test::readText(*c.answer);
            QCOMPARE(text, c.type == ExportType::srt ? makeSRT(rows) : makeCSV(rows));
        } else if (c.answer && !fs::is_directory(*c.answer)) {
            QVERIFY2(!fs::exists(*c.answer), c.name);
        }
        QCOMPARE(f.vm->segments(), rows);  // an export never changes the transcript
        // The selection is reset so that the next case starts from the same state.
        f.vm->setSelectedURL(std::nullopt);
    }
    // Without rows the menu is closed, even with a file chosen.
    ui::MainWindow w(*f.vm, {}, {});
    f.vm->setSelectedURL(source);
    f.vm->setSegments({});
    QVERIFY(!w.exportMenuButton()->isEnabled());
    for (ExportType t : kExportTypes)
        QVERIFY(!w.exportAction(t)->isEnabled() || !w.exportMenuButton()->isEnabled());
}

void MainWindowTest::dropsTakeTheFirstAcceptedFileOnly() {
    test::UiFixture f;
    const auto wav = f.tone("a.wav", 1);
    const auto m4a = f.box.root() / "b.m4a";
    // ffmpeg turns the tone into an AAC file named .m4a, so the file is taken by its content. The
    // command must finish with status 0, which needs ffmpeg on the path.
    QCOMPARE(test::runProcess("ffmpeg -nostdin -v error -y -i " + test::shellQuote(wav.string()) +
                              " -c:a aac " + test::shellQuote(m4a.string()))
                 .status,
             0);
    const auto text = f.box.root() / "notes.txt";
    test::writeText(text, "議事メモ");
    // A text file with a media extension is refused, so the check looks at the content and not the
    // name.
    const auto disguised = f.box.root() / "memo.mp3";  // text with a media name
    test::writeText(disguised, "これは文章です。\n");
    const auto folder = f.box.root() / "dir";
    fs::create_directories(folder);
    auto q = [](const fs::path& p) { return QString::fromStdString(p.string()); };
    struct Case {
        const char* name;
        QStringList files;
        std::optional<fs::path> selected;  // after the drop; start: the tone of the fixture
        QString statusStart;
    } cases[] = {
        {"wav then text", {q(wav), q(text)}, wav, ""},
        {"m4a by content", {q(m4a)}, m4a, ""},
        {"text first", {q(text), q(wav)}, std::nullopt, "音声・動画ファイルではないため"},
        {"text named mp3", {q(disguised)}, std::nullopt, "音声・動画ファイルではないため"},
        {"folder", {q(folder)}, std::nullopt, "フォルダは文字起こしできません"},
        {"missing", {q(f.box.root() / "x.wav")}, std::nullopt, "ファイルが見つかりません"},
    };
    for (const auto& c : cases) {
        ui::MainWindow w(*f.vm, {}, {});
        // Each case starts with a selection and one row. A refused drop must leave both in place.
        const fs::path before = f.box.root() / "before.wav";
        f.vm->setSelectedURL(before);
        f.vm->setSegments({f.row(0, 1, "A", "前の行")});
        w.dropFiles(c.files);
        // Only the first file of a drop is considered. A text file first refuses the drop even
        // when a wav follows it.
        QCOMPARE(f.vm->selectedURL(), c.selected ? c.selected : std::optional<fs::path>(before));
        // A taken file empties the table and the status; a refused one keeps the rows.
        QCOMPARE(f.vm->segments().empty(), c.selected.has_value());
        if (c.statusStart.isEmpty())
            QCOMPARE(w.statusLabel()->text(), QString());
        else
            QVERIFY2(w.statusLabel()->text().startsWith(c.statusStart),
                     qPrintable(w.statusLabel()->text()));
    }
}

void MainWindowTest::dropFrameFollowsTheDrag() {
    test::UiFixture f;
    ui::MainWindow w(*f.vm, {}, {});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const auto wav = f.tone("drag.wav", 1);
    QMimeData data;
    // The second URL does not exist, but only the first is taken, so the drop still selects the
    // wav.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(wav.string())),
                  QUrl::fromLocalFile(QStringLiteral("/nonexistent/second.wav"))});
    ui::FileDropRow* row = w.fileRow();
    const QPoint at = row->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    QVERIFY(enter.isAccepted());
    // The row marks itself as a drop target while the drag is over it, and the drop clears the
    // mark.
    QVERIFY(row->isDroppingFile());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    QVERIFY(!row->isDroppingFile());
    QCOMPARE(f.vm->selectedURL(), std::optional<fs::path>(wav));

    // A drag without files is not taken; while a run works no drag is.
    QMimeData textOnly;
    textOnly.setText(QStringLiteral("テキスト"));
    QDragEnterEvent textEnter(at, Qt::CopyAction, &textOnly, Qt::LeftButton, Qt::NoModifier);
    // The event is marked refused before it is sent, so its state afterwards reflects only what
    // the row did with it.
    textEnter.setAccepted(false);
    QApplication::sendEvent(row, &textEnter);
    QVERIFY(!textEnter.isAccepted());
    QVERIFY(!row->isDroppingFile());
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    QTRY_VERIFY(f.vm->isProcessing());
    // Drops are turned off on the row while the run works and turned back on once it is idle.
    QVERIFY(!row->acceptDrops());
    waitIdle(*f.vm);
    QVERIFY(row->acceptDrops());
}

void MainWindowTest::overlaysDimTheWindowAndCarryTheirTexts() {
    test::UiFixture f;
    ui::MainWindow w(*f.vm, {}, {});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.vm->setSegments({f.row(0, 1, "A", "行")});
    // The inputs are derived from the controller and then changed by hand, so the overlays can be
    // shown without a real download or export.
    MainWindowInputs in = mainWindowInputs(*f.vm);
    w.render(in);
    QVERIFY(!w.modelOverlay()->isVisible());
    QVERIFY(!w.jsonOverlay()->isVisible());

    in.showModelDownloading = true;
    w.render(in);
    QVERIFY(w.modelOverlay()->isVisible());
    // The overlay covers exactly the central widget's area.
    QCOMPARE(w.modelOverlay()->geometry(), w.centralWidget()->rect());
    QCOMPARE(w.findChild<QLabel*>("modelOverlayText")->text(),
             QStringLiteral("モデルダウンロード中…"));
    QVERIFY(!w.settingsAction()->isEnabled());
    // The overlay takes the clicks meant for what it covers.
    const QPoint startCentre =
        w.startButton()->mapTo(w.centralWidget(), w.startButton()->rect().center());
    // At the start button's centre the topmost child is not the button, so the overlay sits above
    // it.
    QCOMPARE(w.centralWidget()->childAt(startCentre) == w.startButton(), false);
    // It follows the window's size.
    w.resize(w.width() + 120, w.height() + 80);
    // The geometry follows the resize once its events are processed, so the check retries until it
    // matches.
    QTRY_COMPARE(w.modelOverlay()->geometry(), w.centralWidget()->rect());

    in.isExportingJSON = true;
    in.jsonExportProgress = 0.5;
    in.jsonExportMessage = "書き出し中... (1/2)";
    w.render(in);
    QVERIFY(w.modelOverlay()->isVisible() && w.jsonOverlay()->isVisible());
    // A progress of 0.5 is shown as "50%".
    QCOMPARE(w.findChild<QLabel*>("jsonPercent")->text(), QStringLiteral("50%"));
    QCOMPARE(w.findChild<QLabel*>("jsonMessage")->text(), QStringLiteral("書き出し中... (1/2)"));
    QVERIFY(w.findChild<QPushButton*>("jsonCancel")->isEnabled());
    QVERIFY(!w.exportMenuButton()->isEnabled());

    in = mainWindowInputs(*f.vm);
    w.render(in);
    QVERIFY(!w.modelOverlay()->isVisible() && !w.jsonOverlay()->isVisible());
}

void MainWindowTest::savedTranscriptRoundTripsAndBadOnesAreRefused() {
    test::UiFixture f;
    const auto source = f.tone("source.wav", 1);
    const std::vector<SpeakerSegment> rows{f.row(0, 1, "A", "一行目"), f.row(1, 2, "B", "二行目")};
    ScriptedDialogs script;
    const fs::path chosen = f.box.root() / "saved" / "会議";
    fs::create_directories(chosen.parent_path());
    // The chosen name has no extension, and the save adds ".vorenta.json", as the status and the
    // file path below show.
    script.answers = {QString::fromStdString(chosen.string())};
    {
        // The window is destroyed at the end of the block, before a separate fixture opens the
        // saved file.
        ui::MainWindow w(*f.vm, {}, script.dialogs());
        f.vm->setSelectedURL(source);
        f.vm->setSegments(rows);
        w.saveAction()->trigger();
        QCOMPARE(w.statusLabel()->text(), QStringLiteral("保存しました: 会議.vorenta.json"));
        QCOMPARE(script.requests.at(0).proposedName, QStringLiteral("source.vorenta.json"));
    }
    const fs::path saved = f.box.root() / "saved" / "会議.vorenta.json";
    QVERIFY(fs::exists(saved));

    // A second fixture with its own controller, so the reopened rows and source can only come from
    // the file.
    test::UiFixture g;
    ui::MainWindow w(*g.vm, {}, {});
    QVERIFY(w.openTranscript(saved));
    QCOMPARE(g.vm->segments(), rows);
    // The source file is restored from the saved document together with the rows.
    QCOMPARE(g.vm->selectedURL(), std::optional<fs::path>(source));
    QVERIFY(w.exportMenuButton()->isEnabled());

    // Unreadable, corrupt and newer documents are refused with a message; nothing changes.
    const fs::path corrupt = g.box.root() / "corrupt.vorenta.json";
    test::writeText(corrupt, "{\"version\": 1, \"segments\": [");
    const fs::path newer = g.box.root() / "newer.vorenta.json";
    std::string text = test::readText(saved);
    // Twelve is the length of "\"version\": 1". The saved text must contain exactly that spelling,
    // or find fails and the test cannot build the newer file.
    text.replace(text.find("\"version\": 1"), 12, "\"version\": 99");
    test::writeText(newer, text);
    for (const fs::path& bad : {corrupt, newer, g.box.root() / "missing.vorenta.json"}) {
        QString shown;
        // The zero-delay timer runs once the message box's own event loop is running. It records
        // the box's text and accepts it, so openTranscript can return.
        QTimer::singleShot(0, [&shown] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                    shown = box->text();
                    box->accept();
                }
        });
        QVERIFY(!w.openTranscript(bad));
        // Each refusal must show a message, and the rows loaded before are left untouched.
        QVERIFY2(!shown.isEmpty(), bad.c_str());
        QCOMPARE(g.vm->segments(), rows);
    }
}

void MainWindowTest::playbackCopyFollowsTheControllerAndGoesWithTheWindow() {
    test::UiFixture f;
    // The store is shared across the program, so the test reads the same copy the window and
    // controller use.
    auto& store = TempAudioStore::shared();
    {
        ui::MainWindow w(*f.vm, {}, {});
        w.show();
        w.chooseFile(f.tone("play.wav", 10));
        QTest::mouseClick(w.startButton(), Qt::LeftButton);
        waitIdle(*f.vm);
        // The working copy went into the store and is what the table plays.
        QVERIFY(store.url().has_value());
        QVERIFY(fs::exists(*store.url()));
        const fs::path copy = *store.url();
        // The working copy lives in the store's temporary directory.
        QVERIFY(copy.parent_path() == store.tempDirectory());
        // A new file: the old copy goes at once.
        w.chooseFile(f.tone("other.wav", 1));
        QVERIFY(!store.url());
        QVERIFY(!fs::exists(copy));
        QTest::mouseClick(w.startButton(), Qt::LeftButton);
        waitIdle(*f.vm);
        QVERIFY(store.url().has_value());
        const fs::path second = *store.url();
        // Closing the window removes the copy of the second run as well.
        w.close();
        QVERIFY(!store.url());
        QVERIFY(!fs::exists(second));
    }
}

void MainWindowTest::transcriptViewCanBeReplaced() {
    test::UiFixture f;
    ui::MainWindow w(*f.vm, {}, {});
    // The window re-parents the view under its central widget, which then owns it.
    auto* view = new QLabel(QStringLiteral("table"));
    w.setTranscriptView(view);
    QCOMPARE(w.transcriptView(), view);
    QCOMPARE(view->parentWidget(), w.centralWidget());
    w.chooseFile(f.tone("t.wav", 10));
    ControlRecorder rec(*f.vm, w);
    QTest::mouseClick(w.startButton(), Qt::LeftButton);
    QTRY_VERIFY(f.vm->isProcessing());
    // A replaced view is locked during a run like the built-in one, and enabled again when the run
    // is idle.
    QVERIFY(!view->isEnabled());  // locked while the run works
    waitIdle(*f.vm);
    QVERIFY(view->isEnabled());
}

void MainWindowTest::menusOfferTheirCommands() {
    test::UiFixture f;
    int helpAsked = 0, updateAsked = 0;
    ui::MainWindow::Hooks hooks;
    // The hooks only count calls, so the test can show which menu command reached which hook.
    hooks.showHelp = [&] { ++helpAsked; };
    hooks.checkForUpdates = [&] { ++updateAsked; };
    ui::MainWindow w(*f.vm, hooks, {});
    QMap<QString, QAction*> actions;
    QStringList fileMenu;
    // Every entry of the menu bar is expected to carry a menu. Separators are left out of both the
    // action map and the File menu list.
    for (QAction* menu : w.menuBar()->actions())
        for (QAction* a : menu->menu()->actions()) {
            if (!a->isSeparator()) actions.insert(a->text(), a);
            if (menu->text() == QStringLiteral("ファイル") && !a->isSeparator())
                fileMenu << a->text();
        }
    // One main window: the File menu has no command that opens another.
    QCOMPARE(fileMenu, (QStringList{"開く…", "保存", "終了"}));
    QVERIFY(actions.value("Vorenta ヘルプ")
                ->shortcuts()
                .contains(QKeySequence(Qt::CTRL | Qt::Key_Question)));
    actions.value("Vorenta ヘルプ")->trigger();
    actions.value("アップデートを確認…")->trigger();
    QCOMPARE(helpAsked, 1);
    QCOMPARE(updateAsked, 1);

    QString about;
    // The About box is modal, so the timer reads and accepts it from inside its event loop. Title,
    // text and informative text are joined with "|".
    QTimer::singleShot(0, [&about] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                about = box->windowTitle() + "|" + box->text() + "|" + box->informativeText();
                box->accept();
            }
    });
    actions.value("About Vorenta")->trigger();
    QVERIFY2(
        about.startsWith(QStringLiteral("About Vorenta|<b>Vorenta</b>|バージョン 4.1.0 (4.1.0)")),
        qPrintable(about));
    QVERIFY(about.contains(QStringLiteral("©")));
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
