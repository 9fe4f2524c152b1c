/*
 * Shows the transcript table with row heights fitted to the wrapped text of the body column, and
 * routes time-cell clicks and right-clicks to callbacks set by the owner. Heights are measured
 * lazily, only for the rows in view, and cached by row and a cache width derived from the body
 * width, so scrolling, resizing and model resets each trigger a new measuring pass. Changing the
 * body width sets every row back to the base height and restores the scroll position through a
 * row-and-fraction anchor. Time cells act as links: a left click emits timeCellClicked instead of
 * starting the normal selection and editing handling.
 */
#include "table/TranscriptTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "editor/RowHeight.h"
#include "table/TranscriptTableModel.h"

namespace vorenta::ui {

namespace {

// Must match the model's body column, the last of its four.
constexpr int kBodyColumn = 3;

bool isTimeColumn(int column) {
    return column == 0 || column == 1;
}

// Height of `text` wrapped into `width` in `font`, with the font's leading between lines.
double wrappedTextHeight(const QString& text, const QFont& font, int width) {
    // A non-positive width gives zero height instead of laying out text.
    if (width <= 0) return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks anywhere when a word can't fit, so a long run without spaces still wraps instead of
    // overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The layout is thrown away after measuring, so caching its glyphs would be wasted.
    layout.setCacheEnabled(false);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height() + line.leading();
    }
    layout.endLayout();
    return height;
}

}  // namespace

TranscriptTableView::TranscriptTableView(QWidget* parent) : QTableView(parent) {
    setAlternatingRowColors(false);
    setShowGrid(false);
    setWordWrap(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Per-pixel scrolling because rows have different heights.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // A minimum of 1 keeps the header from raising measured heights to its own larger minimum.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(TranscriptTableModel::kBaseRowHeight);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    // Receives resizes of every column; bodyColumnResized itself clamps the others and handles the
    // body width.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            &TranscriptTableView::bodyColumnResized);
    remeasure_.setSingleShot(true);
    // Single-shot and restarted on each resize, so one last measurement runs 50 ms after resizing
    // stops.
    remeasure_.setInterval(50);
    connect(&remeasure_, &QTimer::timeout, this, [this] { measureVisibleRows(); });
}

void TranscriptTableView::setTranscriptModel(TranscriptTableModel* model) {
    model_ = model;
    setModel(model);
    for (int c = 0; c < 4; ++c)
        horizontalHeader()->resizeSection(c, TranscriptTableModel::kColumns[c].width);
    // Remembered so measuring can still use a width when the column reports none.
    bodyColumnWidth_ = columnWidth(kBodyColumn);
    auto reset = [this] {
        heights_.clear();
        // Measures both now and again once pending events have been processed after the reset.
        QTimer::singleShot(0, this, [this] { measureVisibleRows(); });
        measureVisibleRows();
    };
    connect(model, &QAbstractItemModel::modelReset, this, reset);
}

std::vector<size_t> TranscriptTableView::selectedRowIndexes() const {
    std::vector<size_t> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(static_cast<size_t>(i.row()));
    // Sorted ascending, so callers get rows in table order whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::optional<size_t> TranscriptTableView::selectedRow() const {
    const auto rows = selectedRowIndexes();
    if (rows.empty()) return std::nullopt;
    // The lowest selected row stands for the selection.
    return rows.front();
}

void TranscriptTableView::revealRow(size_t row, int margin) {
    if (!model_ || row >= model_->rows().size()) return;
    const int r = static_cast<int>(row);
    selectionModel()->setCurrentIndex(
        model_->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Measuring first makes the section positions and heights used below reflect the wrapped text.
    measureVisibleRows();
    const int top = verticalHeader()->sectionPosition(r) - margin;
    const int bottom = verticalHeader()->sectionPosition(r) + rowHeight(r) + margin;
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    // Scrolls as little as needed: e.g. a 60 px row at 400, margin 10, viewport 300, scroll 0
    // gives bottom 470 > 300, so the bar moves to 170.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + height)
        bar->setValue(bottom - height);
}

std::optional<TranscriptTableView::ScrollAnchor> TranscriptTableView::scrollAnchor() const {
    // rowAt(0) is -1 when no row sits at the top, e.g. an empty table, giving no anchor.
    const int row = rowAt(0);
    if (row < 0) return std::nullopt;
    const int hidden = -rowViewportPosition(row);
    const int height = std::max(1, rowHeight(row));
    // The fraction of the top row scrolled out of view: a 60 px row at viewport position -15 gives
    // 15/60 = 0.25; the max(1, …) avoids division by zero.
    return ScrollAnchor{static_cast<size_t>(row), std::clamp(double(hidden) / height, 0.0, 1.0)};
}

void TranscriptTableView::restoreScrollAnchor(const std::optional<ScrollAnchor>& anchor) {
    if (!anchor || !model_ || model_->rows().empty()) return;
    // If the rows shrank, the anchor falls back to the last row.
    const int row = static_cast<int>(std::min(anchor->row, model_->rows().size() - 1));
    // Fills the height cache for that row before its position is read.
    measuredRowHeight(static_cast<size_t>(row));
    const int y = verticalHeader()->sectionPosition(row) +
                  static_cast<int>(std::lround(anchor->hiddenFraction * rowHeight(row)));
    QScrollBar* bar = verticalScrollBar();
    // Clamped to the bar's range, since the target can lie past the end of shorter content.
    bar->setValue(std::clamp(y, bar->minimum(), bar->maximum()));
    // Measures from the new top, which may differ from the one before the anchor was restored.
    measureVisibleRows();
}

void TranscriptTableView::dropRowHeights() {
    heights_.clear();
    resetSectionsToBase();
    measureVisibleRows();
}

void TranscriptTableView::resetSectionsToBase() {
    // One pass over the header (resizing section by section costs a pass each).
    QHeaderView* header = verticalHeader();
    // Setting a different default first makes the second call a real change, so every section is
    // set to the base height in one pass.
    header->setDefaultSectionSize(TranscriptTableModel::kBaseRowHeight + 1);
    header->setDefaultSectionSize(TranscriptTableModel::kBaseRowHeight);
}

void TranscriptTableView::dropRowHeight(size_t row) {
    // Keys hold the row in their upper 32 bits, so every cached width for this row is dropped;
    // erase returns the next iterator.
    for (auto it = heights_.begin(); it != heights_.end();)
        it = (it.key() >> 32) == row ? heights_.erase(it) : std::next(it);
    if (model_ && row < model_->rows().size())
        verticalHeader()->resizeSection(static_cast<int>(row), measuredRowHeight(row));
}

int TranscriptTableView::measuredRowHeight(size_t row) {
    const int base = editor::kBaseRowHeight;
    // Falls back to the remembered width when the column reports zero.
    const int width = columnWidth(kBodyColumn) > 0 ? columnWidth(kBodyColumn) : bodyColumnWidth_;
    const auto wrap = editor::textWrapWidth(width);
    // With no model, a row out of range or no wrap width from the library, the base height is
    // used.
    if (!model_ || row >= model_->rows().size() || !wrap) return base;
    // Row 5 gives key (5 << 32) | cache width, so one row keeps a separate height for each cache
    // width.
    const quint64 key = (quint64(row) << 32) | quint32(editor::heightCacheWidth(width));
    if (const auto it = heights_.constFind(key); it != heights_.constEnd()) return *it;
    const std::string& text = model_->rows()[row].text;
    // Measured with the view's own font, since the model gives body cells no font role.
    const int height = editor::rowHeightForText(wrappedTextHeight(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), font(), *wrap));
    heights_.insert(key, height);
    return height;
}

void TranscriptTableView::measureVisibleRows() {
    // measuring_ blocks re-entry, since resizing sections can scroll the view and call back here
    // through scrollContentsBy.
    if (!model_ || measuring_ || model_->rows().empty()) return;
    measuring_ = true;
    QHeaderView* header = verticalHeader();
    // Rows below the top only: growing them never moves the row the user is looking at.
    int row = std::max(0, rowAt(0));
    const int rows = static_cast<int>(model_->rows().size());
    const int bottom = viewport()->height();
    for (; row < rows; ++row) {
        const int h = measuredRowHeight(static_cast<size_t>(row));
        if (header->sectionSize(row) != h) header->resizeSection(row, h);
        // Stops after the first row reaching past the viewport's bottom; rows above the top and
        // below the view keep their current heights.
        if (rowViewportPosition(row) + h > bottom) break;
    }
    measuring_ = false;
}

void TranscriptTableView::bodyColumnResized(int column, int, int newWidth) {
    clampColumn(column, newWidth);
    // Only an actual change of the body width invalidates the visible heights; other columns stop
    // after clamping.
    if (column != kBodyColumn || newWidth == bodyColumnWidth_) return;
    bodyColumnWidth_ = newWidth;
    const auto anchor = scrollAnchor();
    // Heights measured for other widths stay cached; rows in view are measured for this one.
    resetSectionsToBase();
    // Restoring the anchor also measures the rows now in view at the new width.
    restoreScrollAnchor(anchor);
}

void TranscriptTableView::clampColumn(int column, int newWidth) {
    // The body column isn't clamped; it stretches with the view.
    if (column < 0 || column >= 4 || column == kBodyColumn) return;
    const auto& c = TranscriptTableModel::kColumns[column];
    const int clamped = std::clamp(newWidth, c.minimum, c.maximum);
    // resizeSection emits sectionResized again, this time with a width inside the range, so the
    // next call finds nothing to change.
    if (clamped != newWidth) horizontalHeader()->resizeSection(column, clamped);
}

void TranscriptTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A time cell is a link: it keeps a multi-row selection that holds it and asks for the
    // popover. While a cell is being edited the click behaves as in any table (ending the edit).
    if (event->button() == Qt::LeftButton && index.isValid() && isTimeColumn(index.column()) &&
        !isEditingCell() && (!mayOpenPopover || mayOpenPopover())) {
        const auto selected = selectedRowIndexes();
        // A click on a row outside the selection replaces it with that row; a click inside keeps
        // the multi-row selection.
        if (std::find(selected.begin(), selected.end(), size_t(index.row())) == selected.end())
            selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const int row = index.row(), column = index.column();
        // Queued, so the signal arrives after this press has been fully handled.
        QTimer::singleShot(0, this, [this, row, column] { emit timeCellClicked(row, column); });
        // Accepting and returning without calling the base class stops the table from changing
        // selection or starting an edit.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TranscriptTableView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The pointing hand marks time cells as clickable.
    if (index.isValid() && isTimeColumn(index.column()))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QTableView::mouseMoveEvent(event);
}

std::unique_ptr<QMenu> TranscriptTableView::contextMenuAt(const QPoint& viewportPos) {
    if (!menuForRow) return nullptr;
    const int row = rowAt(viewportPos.y());
    // A click below the last row passes no row, so the callback can build a menu for no row.
    return menuForRow(row >= 0 ? std::optional<size_t>(size_t(row)) : std::nullopt);
}

void TranscriptTableView::contextMenuEvent(QContextMenuEvent* event) {
    // exec blocks until the menu closes; the unique_ptr then destroys it; a null menu shows
    // nothing.
    if (auto menu = contextMenuAt(event->pos())) menu->exec(event->globalPos());
    event->accept();
}

void TranscriptTableView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Rows scrolled into view are measured as they appear.
    measureVisibleRows();
}

void TranscriptTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    measureVisibleRows();
    // Measures now and once more after resizing settles.
    remeasure_.start();
}

}  // namespace vorenta::ui
