// The update alerts as message boxes: the chosen button's index comes back, and only http and
// https addresses ever reach the browser.
#include <QDesktopServices>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/QtUpdateAlerts.h"

using namespace vorenta;
using vorenta::ui::QtUpdateAlerts;

// setUrlHandler routes each registered scheme to the open slot, so every address that would reach
// the browser is recorded here as a string.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

class UpdateAlertsTest : public QObject {
    Q_OBJECT
private slots:
    void theChosenButtonIsAnswered();
    void onlyWebAddressesAreOpened();
};

namespace {
// Presses the button labelled `label` of the next message box that opens.
void pressWhenShown(const QString& label, QString* seenText) {
    // The zero-delay timer runs once showAlert's modal box is turning the event loop. The text and
    // informative text are recorded, then the button with the given label is clicked. When no
    // button matches, as with "(closed)", the box is rejected. When no box is visible yet, the
    // function schedules itself again for the next turn.
    QTimer::singleShot(0, [label, seenText] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *seenText = box->text() + QLatin1Char('|') + box->informativeText();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == label) return b->click();
                return box->reject();
            }
        pressWhenShown(label, seenText);  // not shown yet
    });
}
}  // namespace

void UpdateAlertsTest::theChosenButtonIsAnswered() {
    QMainWindow window;
    window.show();
    QtUpdateAlerts alerts(&window);
    UpdateAlert newer{UpdateAlert::Style::informational,
                      "新しいバージョン 2.0 があります",
                      "ダウンロードページを開きますか？",
                      {"ダウンロード", "後で"}};
    struct Case {
        UpdateAlert alert;
        const char* press;
        int answer;
    };
    // The answer is the index of the chosen button. Rejecting a two-button alert yields 1, the
    // last button.
    const Case cases[] = {
        {newer, "ダウンロード", 0},
        {newer, "後で", 1},
        {newer, "(closed)", 1},  // closed without a button: the last one, as a cancel
        {{UpdateAlert::Style::warning, "確認できませんでした", "理由", {"OK"}}, "OK", 0},
    };
    // The presser is armed before showAlert, because showAlert does not return until the box
    // closes.
    for (const auto& c : cases) {
        QString seen;
        pressWhenShown(QString::fromUtf8(c.press), &seen);
        QCOMPARE(alerts.showAlert(c.alert), c.answer);
        // Both the message text and the informative text must appear in the box.
        QCOMPARE(seen, QString::fromStdString(c.alert.messageText + "|" + c.alert.informativeText));
    }
}

// Handlers for all seven schemes route anything opened to the catcher, so only the addresses
// openAddress passes on are recorded. The list also holds a scheme-relative address and an empty
// string.
void UpdateAlertsTest::onlyWebAddressesAreOpened() {
    QMainWindow window;
    QtUpdateAlerts alerts(&window);
    UrlCatcher catcher;
    const char* schemes[] = {"http", "https", "file", "javascript", "ftp", "smb", "mailto"};
    for (const char* s : schemes) QDesktopServices::setUrlHandler(s, &catcher, "open");
    const char* addresses[] = {
        "https://example.org/download", "http://example.org/a?b=c", "file:///etc/passwd",
        "javascript:alert(1)",          "ftp://example.org/pkg",    "smb://server/share",
        "mailto:someone@example.org",   "//example.org/no-scheme",  "",
    };
    for (const char* a : addresses) alerts.openAddress(a);
    // QTRY_COMPARE allows delivery on a later event-loop turn; the 50 ms wait then gives any third
    // address time to show up.
    QTRY_COMPARE(catcher.opened.size(), 2);
    QTest::qWait(50);  // nothing else arrives later
    QCOMPARE(catcher.opened,
             (QStringList{"https://example.org/download", "http://example.org/a?b=c"}));
    // Removes the handlers so the schemes go back to their default handling.
    for (const char* s : schemes) QDesktopServices::unsetUrlHandler(s);
}

QTEST_MAIN(UpdateAlertsTest)
#include "UpdateAlertsTest.moc"
