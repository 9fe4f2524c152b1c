#pragma once
// Small pieces the sheets share: text conversion, the secondary caption style, section headers
// and the alerts with the buttons and roles the sheets name.
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace vorenta::ui::sheets {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string s(const QString& t) {
    return t.toStdString();
}

// A label in the secondary colour, optionally in the caption size (about 0.75×).
QLabel* secondaryLabel(const QString& text, QWidget* parent, bool caption = false);
// A section title: headline weight, secondary colour.
QLabel* sectionHeader(const QString& text, QWidget* parent);

struct AlertButton {
    QString text;
    QMessageBox::ButtonRole role;
    std::function<void()> action;  // may be empty
};
// A window-modal alert over `parent`, deleted when closed; each button runs its action. Closing
// it otherwise runs the action of the button with the reject role (if any). Returns the box so
// that tests can answer it.
QMessageBox* openAlert(QWidget* parent, const QString& objectName, const QString& title,
                       const QString& message, std::vector<AlertButton> buttons,
                       QMessageBox::Icon icon = QMessageBox::NoIcon);

}  // namespace vorenta::ui::sheets
