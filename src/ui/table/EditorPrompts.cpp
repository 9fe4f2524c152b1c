/*
 * The two dialogs are modal QMessageBoxes that block in exec until the user answers. refuse has a
 * single OK button, and confirmDelete reports whether "はい" was the button clicked.
 */
#include "table/EditorPrompts.h"

#include <QMessageBox>
#include <QPushButton>

namespace vorenta::ui {

void MessageBoxPrompts::refuse(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8("エラー"), QString::fromUtf8("エラー"),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(message);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Blocks until OK is pressed or the box is closed.
    box.exec();
}

bool MessageBoxPrompts::confirmDelete(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8("削除確認"),
                    QString::fromUtf8("削除確認"), QMessageBox::NoButton, parent);
    box.setInformativeText(question);
    QPushButton* yes = box.addButton(QString::fromUtf8("はい"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8("キャンセル"), QMessageBox::RejectRole);
    // Return picks "はい" and Escape picks "キャンセル".
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    // Closing the box any other way leaves a different clicked button, which counts as no.
    return box.clickedButton() == yes;
}

}  // namespace vorenta::ui
