/*
 * Builds the label styles and alerts that the sheets share. openAlert ties each button's action to
 * the box's finished signal. When the box closes without a matching click, it falls back to the
 * reject-role action.
 */
#include "sheets/SheetSupport.h"

#include <QAbstractButton>
#include <QPushButton>

namespace vorenta::ui::sheets {

QLabel* secondaryLabel(const QString& text, QWidget* parent, bool caption) {
    auto* l = new QLabel(text, parent);
    QPalette p = l->palette();
    // The secondary colour is the palette's placeholder-text colour.
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    l->setPalette(p);
    if (caption) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.75);
        l->setFont(f);
    }
    l->setWordWrap(true);
    return l;
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    QLabel* l = secondaryLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setContentsMargins(0, 8, 0, 0);
    return l;
}

QMessageBox* openAlert(QWidget* parent, const QString& objectName, const QString& title,
                       const QString& message, std::vector<AlertButton> buttons,
                       QMessageBox::Icon icon) {
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setInformativeText(message);
    std::vector<std::pair<QAbstractButton*, std::function<void()>>> actions;
    std::function<void()> rejectAction;
    // With several reject-role buttons, the last one becomes Escape and the fallback; the first
    // other button becomes the default.
    for (auto& b : buttons) {
        QPushButton* button = box->addButton(b.text, b.role);
        if (b.role == QMessageBox::RejectRole) {
            box->setEscapeButton(button);
            // Copied before the move on the line after; in the other order the fallback would be
            // empty.
            rejectAction = b.action;
        } else if (!box->defaultButton()) {
            box->setDefaultButton(button);
        }
        actions.emplace_back(button, std::move(b.action));
    }
    // The actions are copied into the slot, which outlives this call; the box is deleted on close.
    QObject::connect(box, &QMessageBox::finished, box, [box, actions, rejectAction](int) {
        for (const auto& [button, action] : actions)
            if (box->clickedButton() == button) {
                if (action) action();
                return;
            }
        if (rejectAction) rejectAction();
    });
    box->open();
    return box;
}

}  // namespace vorenta::ui::sheets
