/*
 * Shows update alerts as message boxes over a window held by a guarded pointer. An alert raised on
 * the window's thread runs directly; one from another thread is run there while the caller blocks
 * for the chosen button's index. Web addresses are opened on that thread without waiting.
 */
#include "app/QtUpdateAlerts.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QUrl>

namespace vorenta::ui {

namespace {
int runAlert(QWidget* parent, const UpdateAlert& alert) {
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Vorenta"));
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    box.setIcon(alert.style == UpdateAlert::Style::warning ? QMessageBox::Warning
                                                           : QMessageBox::Information);
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        auto* b = box.addButton(QString::fromStdString(alert.buttons[i]),
                                i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(b);
        buttons.push_back(b);
    }
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return static_cast<int>(buttons.size()) - 1;  // closed: the last (cancel) button
}
}  // namespace

int QtUpdateAlerts::showAlert(const UpdateAlert& alert) {
    QWidget* window = window_.data();
    // With the window gone there is no one to ask, so the answer is the last button, as for a
    // closed box, or 0 when there are no buttons.
    if (!window) return alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
    // A blocking queued call made from the window's own thread would wait on itself, so that case
    // runs inline.
    if (QThread::currentThread() == window->thread()) return runAlert(window, alert);
    int answer = 0;
    QMetaObject::invokeMethod(
        window, [&] { answer = runAlert(window, alert); }, Qt::BlockingQueuedConnection);
    return answer;
}

void QtUpdateAlerts::openAddress(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    // Only http and https addresses are handed to the desktop.
    if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))
        return;
    QWidget* window = window_.data();
    if (!window) return;
    QMetaObject::invokeMethod(
        window, [address] { QDesktopServices::openUrl(address); }, Qt::QueuedConnection);
}

}  // namespace vorenta::ui
