#pragma once
// The speaker cell: the name on the fit colour (from the model), a line editor for typing a
// name, and a small chevron button at the trailing edge that drops down the most frequent
// speaker names; choosing one commits it like a typed name.
#include <QMenu>
#include <QStringList>
#include <functional>
#include <memory>

#include "table/CellDelegate.h"

namespace vorenta::ui {

class SpeakerCellDelegate final : public CellDelegate {
    Q_OBJECT
public:
    // `names` gives the dropdown's names (the major speaker names of the rows).
    SpeakerCellDelegate(EditGate gate, std::function<QStringList()> names,
                        QObject* parent = nullptr);

    static constexpr int kButtonSize = 12;
    // The chevron button's place in a cell: 12 × 12, 2 in from the trailing edge, centred.
    static QRect buttonRect(const QRect& cell);

    // The dropdown for `index`: one item per name, choosing one writes it to the row. Null when
    // there are no names or edits are refused now.
    std::unique_ptr<QMenu> dropdownMenu(QAbstractItemModel* model, const QModelIndex& index) const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    std::function<QStringList()> names_;
};

}  // namespace vorenta::ui
