// The application's autosave: the open transcript is written on quit, and a session that ended
// without quitting has its last transcript offered back at the next start.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include "Sandbox.h"
#include "app/DesktopApp.h"
#include "core/AutosaveSession.h"
#include "core/TranscriptionViewModel.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using vorenta::AutosaveSession;

namespace {

// A one-row document from 0 to 2 s whose text and rawText are equal, as are the speaker's ID and
// display name.
vorenta::TranscriptDocument documentWith(const std::string& text) {
    vorenta::TranscriptDocument doc;
    vorenta::SpeakerSegment row;
    row.text = row.rawText = text;
    row.startTime = 0;
    row.endTime = 2;
    row.speakerID = row.speakerDisplayName = "Person 1";
    doc.segments = {row};
    return doc;
}

// Answers the recovery question with the button labelled `answer` whenever it is asked, and
// counts the questions.
struct RecoveryAnswer {
    QString answer;
    int asked = 0;
    // Polls every 20 ms; asked counts ticks on which a visible box named recoveryBox is found, so
    // it stays at 1 only if the click dismisses the box before the next tick.
    QTimer timer;
    explicit RecoveryAnswer(QString a) : answer(std::move(a)) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || box->objectName() != "recoveryBox") continue;
                ++asked;
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer) b->click();
            }
        });
        timer.start();
    }
};

}  // namespace

class DesktopAppTest : public QObject {
    Q_OBJECT
private slots:
    void crashLeftTranscriptIsOfferedBack();
    void quitWritesTheTranscriptAndOffersNothingNextTime();
};

void DesktopAppTest::crashLeftTranscriptIsOfferedBack() {
    struct Case {
        const char* answer;
        bool restored;
    } cases[] = {{"開く", true}, {"開かない", false}};
    // A fresh Sandbox per case keeps each case's autosave files apart.
    for (const auto& c : cases) {
        vorenta::test::Sandbox box;
        {
            // begin and save without end leave the autosave in the state a crashed session leaves
            // behind.
            AutosaveSession crashed(vorenta::paths::appData());
            crashed.begin();
            crashed.save(documentWith("落ちる前の行"));
            // no end(): the process died here
        }
        // Created before start so the timer is already polling when the question appears.
        RecoveryAnswer answer(QString::fromUtf8(c.answer));
        vorenta::ui::DesktopApp app;
        app.start({});
        QTRY_COMPARE(answer.asked, 1);
        // Built only to learn the paths of the current and set-aside documents.
        AutosaveSession paths(vorenta::paths::appData());
        if (c.restored) {
            QTRY_COMPARE(app.controller().segments().size(), size_t(1));
            QCOMPARE(app.controller().segments()[0].text, std::string("落ちる前の行"));
        } else {
            // Gives a wrongly restored transcript time to show up before checking that none did.
            QTest::qWait(100);
            QVERIFY(app.controller().segments().empty());
            // Kept aside, so this session's autosave cannot overwrite it.
            QVERIFY(fs::exists(paths.previousDocumentPath()));
            QVERIFY(!fs::exists(paths.documentPath()));
        }
        app.window().close();
    }
}

// Opening a saved file and closing the window leaves that transcript as the autosave document, and
// the next start asks nothing.
void DesktopAppTest::quitWritesTheTranscriptAndOffersNothingNextTime() {
    vorenta::test::Sandbox box;
    const fs::path saved = box.root() / "meeting.vorenta.json";
    vorenta::writeTranscriptDocument(saved, documentWith("閉じる前の行"));
    AutosaveSession paths(vorenta::paths::appData());
    {
        vorenta::ui::DesktopApp app;
        app.start({QString::fromStdString(saved.string())});
        QTRY_COMPARE(app.controller().segments().size(), size_t(1));
        app.window().close();
    }
    QCOMPARE(vorenta::readTranscriptDocument(paths.documentPath()).segments.at(0).text,
             std::string("閉じる前の行"));
    // Ready to answer 開く, so a question, if asked, would be both counted and accepted; asked must
    // stay 0 after 300 ms.
    RecoveryAnswer answer(QStringLiteral("開く"));
    vorenta::ui::DesktopApp next;
    next.start({});
    QTest::qWait(300);
    QCOMPARE(answer.asked, 0);
    QVERIFY(next.controller().segments().empty());
    next.window().close();
}

QTEST_MAIN(DesktopAppTest)
#include "DesktopAppTest.moc"
