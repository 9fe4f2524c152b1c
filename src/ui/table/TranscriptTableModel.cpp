/*
 * Presents the controller's rows as a flat four-column table and turns the editor library's rules
 * into Qt roles: display text, alignment, fixed-width time font, speaker fit colour, search
 * highlight and tool tips. The rows are replaced by the owner through setRows (full reset),
 * refreshRows or refreshRow (repaint only). The model never changes its rows from an edit: setData
 * hands the typed text to the commit function, and the table only shows the new value once the
 * owner pushes rows back. The lock flag and the search state decide which cells are editable and
 * which are highlighted.
 */
#include "table/TranscriptTableModel.h"

#include <QColor>
#include <QFontDatabase>

#include "editor/TableRows.h"
#include "editor/TableTime.h"

namespace vorenta::ui {

using editor::ColumnKind;

// Indexed by column number, which columnKind casts straight to ColumnKind, so this order must
// follow that enum's order.
const TranscriptTableModel::ColumnLayout TranscriptTableModel::kColumns[4] = {
    {"開始", 90, 80, 110},
    {"終了", 90, 80, 110},
    {"話者", 140, 80, 240},
    {"本文", 500, 200, 9999},
};

namespace {

// Passes the length explicitly, so the whole UTF-8 byte string is converted without relying on a
// terminating zero.
QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The system's yellow behind matching texts.
constexpr QRgb kSearchYellow = qRgb(255, 204, 0);

}  // namespace

// The fixed-width system font keeps the digits of the time cells aligned from row to row.
TranscriptTableModel::TranscriptTableModel(QObject* parent)
    : QAbstractTableModel(parent), timeFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {}

// A reset makes attached views drop all per-row state; the table view clears its cached row
// heights on it.
void TranscriptTableModel::setRows(std::vector<SpeakerSegment> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TranscriptTableModel::refreshRows(std::vector<SpeakerSegment> rows) {
    // A changed row count can't be expressed by dataChanged, so it falls back to a full reset.
    if (rows.size() != rows_.size()) return setRows(std::move(rows));
    rows_ = std::move(rows);
    // Same count: one dataChanged over every cell repaints them without a reset, so row layout is
    // kept.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 3));
}

void TranscriptTableModel::refreshRow(size_t row, const SpeakerSegment& value) {
    // An out-of-range row is ignored rather than asserted.
    if (row >= rows_.size()) return;
    rows_[row] = value;
    const int r = static_cast<int>(row);
    emit dataChanged(index(r, 0), index(r, 3));
}

void TranscriptTableModel::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    // Every cell is repainted because flags() reads the lock, so editability changes for the whole
    // table.
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 3));
}

void TranscriptTableModel::setDarkAppearance(bool dark) {
    if (dark_ == dark) return;
    dark_ = dark;
    // Only the speaker column's background depends on the appearance.
    repaintColumn(2);
}

void TranscriptTableModel::setSearch(const editor::SearchState& state) {
    // std::exchange stores the new state and keeps the old one for comparing.
    const editor::SearchState old = std::exchange(search_, state);
    // With an unchanged match set only the body cells of the old and new current match are
    // repainted, e.g. current moving from row 4 to row 9 emits two one-cell signals; any other
    // change repaints the whole body column.
    if (old.matchRows == state.matchRows) {
        // Only the current match moved: the two rows whose strength changed.
        for (const auto r : {editor::currentMatchRow(old), editor::currentMatchRow(state)})
            if (r && *r < rows_.size())
                emit dataChanged(index(static_cast<int>(*r), 3), index(static_cast<int>(*r), 3));
        return;
    }
    repaintColumn(3);
}

void TranscriptTableModel::repaintColumn(int column) {
    if (!rows_.empty())
        emit dataChanged(index(0, column), index(static_cast<int>(rows_.size()) - 1, column));
}

int TranscriptTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TranscriptTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant TranscriptTableModel::data(const QModelIndex& index, int role) const {
    // Guards against stale indexes after the rows shrink.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const size_t row = static_cast<size_t>(index.row());
    const SpeakerSegment& r = rows_[row];
    const ColumnKind kind = columnKind(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            switch (kind) {
                case ColumnKind::startTime:
                    // Time cells have display text but no edit value, and flags() never makes them
                    // editable, so they are never edited inline.
                    return role == Qt::DisplayRole ? qs(editor::formatTableTime(r.startTime))
                                                   : QVariant();
                case ColumnKind::endTime:
                    return role == Qt::DisplayRole ? qs(editor::formatTableTime(r.endTime))
                                                   : QVariant();
                case ColumnKind::speaker:
                    // Speaker and body give the same value for display and edit, so an editor
                    // opens with the current text.
                    return qs(r.speakerDisplayName);
                case ColumnKind::body:
                    return qs(r.text);
            }
            return {};
        case Qt::TextAlignmentRole:
            if (kind == ColumnKind::startTime || kind == ColumnKind::endTime)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::FontRole:
            if (kind == ColumnKind::startTime || kind == ColumnKind::endTime) return timeFont_;
            return {};
        case Qt::BackgroundRole:
            if (kind == ColumnKind::speaker) {
                // The fit score comes from the mutable snapshot, which may compute and cache it on
                // this const read; no colour means the default background.
                const auto colour = editor::speakerFitColour(
                    editor::speakerFit(r, snapshot_.fitScore(rows_, row)), dark_);
                if (colour) return QColor(colour->red, colour->green, colour->blue);
            } else if (kind == ColumnKind::body) {
                // The highlight alpha from the search state sets how strongly the yellow shows
                // over the body cell.
                if (const auto alpha = editor::searchHighlightAlpha(search_, row)) {
                    QColor c = QColor::fromRgb(kSearchYellow);
                    c.setAlphaF(static_cast<float>(*alpha));
                    return c;
                }
            }
            return {};
        case Qt::ToolTipRole:
            if (kind == ColumnKind::speaker) {
                const std::string tip =
                    editor::speakerFitTooltip(r, snapshot_.fitScore(rows_, row));
                // An empty tool tip yields no value, so no tool tip appears.
                if (!tip.empty()) return qs(tip);
            }
            return {};
        default:
            return {};
    }
}

QVariant TranscriptTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromUtf8(kColumns[section].title);
    return {};
}

Qt::ItemFlags TranscriptTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const ColumnKind kind = columnKind(index.column());
    // Only speaker and body cells become editable, and only while unlocked.
    if (!locked_ && (kind == ColumnKind::speaker || kind == ColumnKind::body))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TranscriptTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Re-checking flags() refuses edits that arrive while locked, and a missing commit function
    // makes every edit fail.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable) ||
        !commit_)
        return false;
    const QByteArray typed = value.toString().toUtf8();
    // The return value of the commit is what the view receives as success; rows_ is left as it
    // was.
    return commit_(static_cast<size_t>(index.row()), columnKind(index.column()),
                   std::string(typed.constData(), static_cast<size_t>(typed.size())));
}

}  // namespace vorenta::ui
