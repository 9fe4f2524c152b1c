/*
 * Speaker column delegate. paint fills the model's background colour over the whole cell, draws
 * the text in a rectangle narrowed to clear the chevron, and then draws the down-arrow primitive
 * inside buttonRect. A left-button release on the button, with a 4 px margin, builds the dropdown
 * from the names callback and runs it modally just below the button. Choosing a name writes it
 * through setData, the same path as a typed name. Every other event goes to the base handling,
 * which can open the frameless QLineEdit.
 */
#include "table/SpeakerCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace vorenta::ui {

SpeakerCellDelegate::SpeakerCellDelegate(EditGate gate, std::function<QStringList()> names,
                                         QObject* parent)
    : CellDelegate(std::move(gate), parent), names_(std::move(names)) {}

QRect SpeakerCellDelegate::buttonRect(const QRect& cell) {
    // Example: for a cell spanning x 0..99 and y 0..19, x = 99 − 2 − 12 + 1 = 86, so the button
    // covers x 86..97 and leaves 2 px at the edge; y = 9 − 6 = 3.
    return {cell.right() - 2 - kButtonSize + 1, cell.center().y() - kButtonSize / 2, kButtonSize,
            kButtonSize};
}

std::unique_ptr<QMenu> SpeakerCellDelegate::dropdownMenu(QAbstractItemModel* model,
                                                         const QModelIndex& index) const {
    // The names are fetched each time a menu is built, so the list follows the current rows.
    const QStringList names = names_ ? names_() : QStringList{};
    if (names.isEmpty() || !mayEdit() || !(index.flags() & Qt::ItemIsEditable)) return nullptr;
    auto menu = std::make_unique<QMenu>();
    // A persistent index follows the row if rows move while the menu is open; if the row is gone,
    // isValid fails and nothing is written.
    const QPersistentModelIndex target(index);
    for (const QString& name : names) {
        QAction* action = menu->addAction(name);
        // The model is the connection's context, so the connection ends if the model is destroyed
        // first.
        connect(action, &QAction::triggered, model, [model, target, name] {
            if (target.isValid()) model->setData(target, name, Qt::EditRole);
        });
    }
    return menu;
}

QWidget* SpeakerCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    if (!mayEdit() || !(index.flags() & Qt::ItemIsEditable)) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    return editor;
}

void SpeakerCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // Text rectangle: 2 px in from the leading edge and kButtonSize + 4 = 16 px in from the
    // trailing edge. A 100 px cell keeps text in x 2..83.
    opt.rect.adjust(2, 0, -(kButtonSize + 4), 0);
    // The fit colour fills the whole cell, the text stays clear of the button.
    const QVariant background = index.data(Qt::BackgroundRole);
    // The colour is filled before the base paint, so the text and the grid line land on top of it.
    if (background.canConvert<QColor>()) painter->fillRect(option.rect, background.value<QColor>());
    CellDelegate::paint(painter, opt, index);

    QStyleOption arrow;
    arrow.rect = buttonRect(option.rect);
    arrow.palette = option.palette;
    arrow.state = QStyle::State_Enabled;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
}

bool SpeakerCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            buttonRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position().toPoint())) {
            if (auto menu = dropdownMenu(model, index)) {
                // Cell rectangles are in the viewport's coordinates.
                const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
                const QPoint below = buttonRect(option.rect).bottomLeft() + QPoint(0, 2);
                // exec blocks until a name is chosen or the menu is dismissed; the unique_ptr
                // deletes the menu afterwards. Without a view, the point is used in viewport
                // coordinates as it stands.
                menu->exec(view ? view->viewport()->mapToGlobal(below) : below);
            }
            // A release on the button is consumed even when no menu was built (no names, or edits
            // refused).
            return true;
        }
    }
    return CellDelegate::editorEvent(event, model, option, index);
}

}  // namespace vorenta::ui
