#pragma once
// The transcript table's view: four columns of the fixed widths, rows as tall as their wrapped
// text (measured once per row and text-column width, lazily as rows come into view, so a long
// transcript opens and scrolls without measuring every row), time cells that act as links
// (pointing hand; a click asks for the waveform popover), the row context menu, and the scroll
// anchor kept across reloads. Rules come from the owner through the hooks below. GUI thread only.
#include <QHash>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorenta::ui {

class TranscriptTableModel;

class TranscriptTableView final : public QTableView {
    Q_OBJECT
public:
    explicit TranscriptTableView(QWidget* parent = nullptr);

    void setTranscriptModel(TranscriptTableModel* model);

    // The hooks the owner answers: the context menu for a click on `row` (absent: missed every
    // row), null for no menu; whether a click on a time cell may open the popover now.
    std::function<std::unique_ptr<QMenu>(std::optional<size_t> row)> menuForRow;
    std::function<bool()> mayOpenPopover;

    // The context menu a right click at `viewportPos` would show (null: none).
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& viewportPos);

    bool isEditingCell() const { return state() == QAbstractItemView::EditingState; }
    std::vector<size_t> selectedRowIndexes() const;
    // The lowest selected row.
    std::optional<size_t> selectedRow() const;
    // Selects `row` alone and scrolls its rectangle, grown by `margin` above and below, into view.
    void revealRow(size_t row, int margin);

    // The row at the top of the visible area and the part of it hidden above the top (0–1).
    struct ScrollAnchor {
        size_t row = 0;
        double hiddenFraction = 0;
    };
    std::optional<ScrollAnchor> scrollAnchor() const;
    void restoreScrollAnchor(const std::optional<ScrollAnchor>& anchor);

    // Forget every measured height (the rows changed) or one row's (its text changed); the rows
    // in view are measured again.
    void dropRowHeights();
    void dropRowHeight(size_t row);
    // Height of `row` for the current text-column width, measured when not cached.
    int measuredRowHeight(size_t row);

signals:
    // A click on a time cell of `row`, delivered on the next turn of the event loop.
    void timeCellClicked(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void bodyColumnResized(int column, int oldWidth, int newWidth);
    void clampColumn(int column, int newWidth);
    void measureVisibleRows();
    void resetSectionsToBase();

    TranscriptTableModel* model_ = nullptr;
    QHash<quint64, int> heights_;  // (row, width) → height
    int bodyColumnWidth_ = 0;
    bool measuring_ = false;
    QTimer remeasure_;  // debounces size changes of the viewport
};

}  // namespace vorenta::ui
