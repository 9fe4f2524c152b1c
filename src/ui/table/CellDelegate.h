#pragma once
// What every cell of the transcript table shares: the horizontal grid line under the cell (the
// table draws no grid of its own, only horizontal lines in the separator colour at 40 %), and
// the rule that no editor opens while the table refuses edits (locked, or during a row
// operation).
#include <QStyledItemDelegate>
#include <functional>

namespace vorenta::ui {

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // True when an editor may open now.
    using EditGate = std::function<bool()>;
    explicit CellDelegate(EditGate gate, QObject* parent = nullptr);

    // No editor for a cell that is not editable, nor while edits are refused.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool mayEdit() const { return !gate_ || gate_(); }

private:
    EditGate gate_;
};

}  // namespace vorenta::ui
