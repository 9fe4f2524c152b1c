// The whole application on a real (virtual) X display: it starts with the bundled sample's saved
// transcript, shows its window and the transcript's rows. With
// VORENTA_SCREENSHOT=<file.png> it also saves a picture of the window (make screenshot).
#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "Sandbox.h"
#include "app/DesktopApp.h"
#include "core/TranscriptionViewModel.h"
#include "help/HelpWindow.h"

namespace fs = std::filesystem;

class AppSmoke : public QObject {
    Q_OBJECT
private slots:
    void opensTheSampleTranscriptAndShowsItsRows();
};

void AppSmoke::opensTheSampleTranscriptAndShowsItsRows() {
    vorenta::test::Sandbox box;
    const fs::path sample =
        fs::path(VORENTA_SOURCE_DIR) / "resources" / "samples" / "meeting.vorenta.json";
    const auto expected = vorenta::readTranscriptDocument(sample);
    QVERIFY(!expected.segments.empty());

    QElapsedTimer clock;
    clock.start();
    vorenta::ui::DesktopApp app;
    app.start({QString::fromStdString(sample.string())});
    QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
    const qint64 shownMs = clock.elapsed();
    // Reported, not asserted: timings on a shared machine belong to the benchmark.
    qInfo("window shown %lld ms after start", static_cast<long long>(shownMs));

    QTRY_COMPARE_WITH_TIMEOUT(app.controller().segments().size(), expected.segments.size(), 5000);
    QCOMPARE(app.controller().segments(), expected.segments);
    auto& w = app.window();
    QCOMPARE(w.windowTitle(), QStringLiteral("Vorenta"));
    QCOMPARE(w.statusLabel()->text(), QStringLiteral("開きました: meeting.vorenta.json"));
    QVERIFY(w.exportMenuButton()->isEnabled());
    QVERIFY(w.speakerButton()->isEnabled());
    // The transcript view, once one is plugged in, lists exactly the rows.
    if (auto* view = w.transcriptView()->findChild<QAbstractItemView*>(); view && view->model()) {
        QCOMPARE(view->model()->rowCount(), static_cast<int>(expected.segments.size()));
    } else if (auto* own = qobject_cast<QAbstractItemView*>(w.transcriptView());
               own && own->model()) {
        QCOMPARE(own->model()->rowCount(), static_cast<int>(expected.segments.size()));
    }

    const QString shot = qEnvironmentVariable("VORENTA_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(300);  // let the overlays and fonts settle
        QVERIFY(w.grab().save(shot));
        // The help window beside it (help-window.png in the same folder).
        vorenta::ui::HelpWindow* help = vorenta::ui::HelpWindow::showShared();
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QTest::qWait(200);
        QVERIFY(
            help->grab().save(QFileInfo(shot).dir().filePath(QStringLiteral("help-window.png"))));
        help->close();
    }
    w.close();
}

QTEST_MAIN(AppSmoke)
#include "AppSmoke.moc"
