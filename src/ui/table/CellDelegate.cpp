/*
 * Base delegate for the transcript cells. Editors open only when the gate and the cell's flags
 * allow it. Painting draws the styled cell and then a line along its bottom edge in the palette's
 * Mid colour at 40 % alpha.
 */
#include "table/CellDelegate.h"

#include <QPainter>

namespace vorenta::ui {

CellDelegate::CellDelegate(EditGate gate, QObject* parent)
    : QStyledItemDelegate(parent), gate_(std::move(gate)) {}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // A delegate built without a gate function always allows editing (see mayEdit).
    if (!mayEdit() || !(index.flags() & Qt::ItemIsEditable)) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    QColor line = option.palette.color(QPalette::Mid);
    line.setAlphaF(0.4f);
    // The pen change sits between save and restore so it does not carry over to the next cell
    // painted.
    painter->save();
    painter->setPen(line);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

}  // namespace vorenta::ui
