#pragma once
// The text cell: wrapped text, edited in place in a wrapping editor. Return ends the edit;
// Shift+Return or Ctrl+Return (the Command key of other desktops) with the caret strictly inside
// the text also asks for the row to be split there once the edit is committed.
#include <QPlainTextEdit>
#include <functional>

#include "table/CellDelegate.h"

namespace vorenta::ui {

class BodyCellDelegate final : public CellDelegate {
    Q_OBJECT
public:
    // `splitRequest(row, text, caretUtf16, shiftOrCtrl)` is told of every Return that ends an
    // edit, before the edit is committed.
    using SplitRequest = std::function<void(int row, const QString& text, int caret, bool held)>;
    BodyCellDelegate(EditGate gate, SplitRequest splitRequest, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    SplitRequest splitRequest_;
};

}  // namespace vorenta::ui
