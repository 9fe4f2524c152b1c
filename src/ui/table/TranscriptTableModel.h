#pragma once
// The transcript table's model: the rows as the table last showed them, in four columns (start,
// end, speaker, text). It only presents: every rule — fit colours, tool tips, search highlight,
// what an edit writes — comes from the editor library, and an edit is handed to the commit
// function given by the owner, which writes it through the controller. GUI thread only.
#include <QAbstractTableModel>
#include <QFont>
#include <functional>
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"
#include "editor/RowHeight.h"
#include "editor/TableEditing.h"
#include "editor/TableSnapshot.h"
#include "editor/TranscriptSearch.h"

namespace vorenta::ui {

class TranscriptTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column titles and initial, smallest and largest widths, in column order.
    struct ColumnLayout {
        const char* title;
        int width, minimum, maximum;
    };
    static const ColumnLayout kColumns[4];
    static constexpr int kBaseRowHeight = editor::kBaseRowHeight;

    // Called for a finished edit of a speaker or text cell with the typed text; true when the
    // edit was written.
    using CommitFunction = std::function<bool(size_t row, editor::ColumnKind, const std::string&)>;

    explicit TranscriptTableModel(QObject* parent = nullptr);

    static editor::ColumnKind columnKind(int column) {
        return static_cast<editor::ColumnKind>(column);
    }

    void setCommitFunction(CommitFunction f) { commit_ = std::move(f); }

    const std::vector<SpeakerSegment>& rows() const { return rows_; }
    // New rows: the whole table resets.
    void setRows(std::vector<SpeakerSegment> rows);
    // The same number of rows with changed values that do not change what the text and speaker
    // cells read (times): cells are repainted, nothing is re-laid out.
    void refreshRows(std::vector<SpeakerSegment> rows);
    // One row's values changed (an edit written by the table itself).
    void refreshRow(size_t row, const SpeakerSegment& value);

    // The rows' memory of hash and derived caches (dropdown names, mean embeddings).
    editor::TableSnapshot& snapshot() { return snapshot_; }
    const std::vector<std::string>& majorNames() { return snapshot_.majorNames(rows_); }

    // While locked (a run is active) no cell can be edited.
    void setLocked(bool locked);
    bool isLocked() const { return locked_; }
    // The speaker cell's colours follow the dark or light appearance.
    void setDarkAppearance(bool dark);

    // The search whose matches are highlighted; `changedRows` are repainted (all rows when
    // empty and the match set changed).
    void setSearch(const editor::SearchState& state);
    const editor::SearchState& search() const { return search_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    void repaintColumn(int column);

    std::vector<SpeakerSegment> rows_;
    // Mutable: the dropdown names and fit scores are computed on first read.
    mutable editor::TableSnapshot snapshot_;
    editor::SearchState search_;
    CommitFunction commit_;
    bool locked_ = false;
    bool dark_ = false;
    QFont timeFont_;
};

}  // namespace vorenta::ui
