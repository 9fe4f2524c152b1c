/*
 * Body column delegate: a wrapping plain-text editor opens only when the gate allows it and the
 * cell is editable, and it stores its row in a dynamic property. On Return or Enter the key filter
 * first gives row, text, caret and the Shift/Ctrl state to the split callback, and only then emits
 * commitData. The split request is therefore in place before the model's setData sees the edited
 * text.
 */
#include "table/BodyCellDelegate.h"

#include <QKeyEvent>

namespace vorenta::ui {

namespace {
// Name of the dynamic property that holds the editor's model row; eventFilter reads it back
// because it receives only the editor object.
const char* const kRowProperty = "vorentaRow";
}

BodyCellDelegate::BodyCellDelegate(EditGate gate, SplitRequest splitRequest, QObject* parent)
    : CellDelegate(std::move(gate), parent), splitRequest_(std::move(splitRequest)) {}

QWidget* BodyCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    // A null editor means the view opens none, either while edits are refused or for a cell
    // without Qt::ItemIsEditable.
    if (!mayEdit() || !(index.flags() & Qt::ItemIsEditable)) return nullptr;
    auto* editor = new QPlainTextEdit(parent);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bars: the editor is sized to the cell by updateEditorGeometry, and text wraps at
    // the widget width instead of scrolling sideways.
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves focus out of the editor instead of putting a tab character into the text.
    editor->setTabChangesFocus(true);
    editor->document()->setDocumentMargin(2);
    // The row is captured once, when the editor is made.
    editor->setProperty(kRowProperty, index.row());
    return editor;
}

void BodyCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* text = static_cast<QPlainTextEdit*>(editor);
    text->setPlainText(index.data(Qt::EditRole).toString());
    // The caret starts at the end, so a Return straight away reports a caret equal to the text
    // length.
    text->moveCursor(QTextCursor::End);
}

void BodyCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    model->setData(index, static_cast<QPlainTextEdit*>(editor)->toPlainText(), Qt::EditRole);
}

void BodyCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

bool BodyCellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QPlainTextEdit*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // True if Shift, Ctrl or both are down; a plain Return gives false.
            const bool held = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
            // QTextDocument positions count UTF-16 code units (one per line break), the unit
            // the split rule takes.
            if (splitRequest_)
                splitRequest_(editor->property(kRowProperty).toInt(), editor->toPlainText(),
                              editor->textCursor().position(), held);
            // Commit, then close; returning true swallows the key so no line break goes into the
            // text.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            return true;
        }
    }
    // Every other key and event gets the usual handling (Tab, Escape, focus loss).
    return CellDelegate::eventFilter(object, event);
}

}  // namespace vorenta::ui
