// The main window's buttons open the sheets over it, and closing the dictionary editor puts the
// dictionary into the open transcript.
#include <QAction>
#include <QPushButton>
#include <QtTest>

#include "Sandbox.h"
#include "app/DesktopApp.h"
#include "core/TranscriptionViewModel.h"
#include "sheets/DictionarySheet.h"
#include "sheets/SettingsSheet.h"
#include "sheets/SpeakerSheet.h"

using namespace vorenta;

class DesktopSheetsTest : public QObject {
    Q_OBJECT
private slots:
    void buttonsOpenTheirSheets();
};

namespace {
// Walks every child of the given type under the window and returns the first one that is visible,
// or null when none is. A sheet that has been closed but not yet deleted is still a child, so it
// is visibility, not existence, that counts.
template <class Sheet>
Sheet* shownSheet(QWidget* window) {
    for (Sheet* s : window->findChildren<Sheet*>())
        if (s->isVisible()) return s;
    return nullptr;
}
}  // namespace

void DesktopSheetsTest::buttonsOpenTheirSheets() {
    test::Sandbox box;
    ui::DesktopApp app;
    ui::MainWindow& window = app.window();
    window.show();
    TranscriptionViewModel& vm = app.controller();
    SpeakerSegment row = SpeakerSegment::make();
    row.speakerID = row.speakerDisplayName = "話者1";
    row.startTime = 0;
    row.endTime = 2;
    row.text = row.rawText = "トウキョウトに行きました";
    // A single row whose text still holds the katakana reading, so that the dictionary entry saved
    // below has something to replace once it is applied.
    QVERIFY(vm.setSegments({row}));
    QCoreApplication::processEvents();

    window.settingsAction()->trigger();
    auto* settings = shownSheet<ui::SettingsSheet>(&window);
    QVERIFY(settings);
    QCOMPARE(settings->windowModality(), Qt::WindowModal);
    settings->doneButton()->click();
    QVERIFY(!shownSheet<ui::SettingsSheet>(&window));

    QVERIFY(window.speakerButton()->isEnabled());
    window.speakerButton()->click();
    auto* speakers = shownSheet<ui::SpeakerSheet>(&window);
    QVERIFY(speakers);
    speakers->doneButton()->click();

    QVERIFY(window.dictionaryButton()->isEnabled());
    window.dictionaryButton()->click();
    auto* dictionary = shownSheet<ui::DictionarySheet>(&window);
    QVERIFY(dictionary);
    // Saving through the controller adds the entry, and every test here expects a false result
    // from a save that is taken. The transcript is only rewritten when the editor closes, which
    // the next check shows.
    QVERIFY(!vm.saveDictionaryEntry("東京都", "トウキョウト", ""));
    QCOMPARE(vm.segments()[0].text, std::string("トウキョウトに行きました"));  // not yet
    // Closing the dictionary sheet applies the dictionary to the open transcript, so "トウキョウト" in
    // the row becomes "東京都".
    dictionary->closeButton()->click();
    QCOMPARE(vm.segments()[0].text, std::string("東京都に行きました"));
}

QTEST_MAIN(DesktopSheetsTest)
#include "DesktopSheetsTest.moc"
