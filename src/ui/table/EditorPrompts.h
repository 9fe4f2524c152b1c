#pragma once
// The editor's modal questions and refusals, behind a small interface so tests answer them
// without a dialog. The desktop uses QMessageBox with the fixed Japanese texts.
#include <QString>

class QWidget;

namespace vorenta::ui {

class EditorPrompts {
public:
    virtual ~EditorPrompts() = default;
    // A warning alert titled "エラー" with `message` and one "OK" button.
    virtual void refuse(QWidget* parent, const QString& message) = 0;
    // The delete confirmation ("削除確認", "はい" / "キャンセル"); true only for "はい".
    virtual bool confirmDelete(QWidget* parent, const QString& question) = 0;
};

class MessageBoxPrompts final : public EditorPrompts {
public:
    void refuse(QWidget* parent, const QString& message) override;
    bool confirmDelete(QWidget* parent, const QString& question) override;
};

}  // namespace vorenta::ui
