#pragma once
// In-place editing of the table's speaker and text cells, and the rules of its context menu.
#include <optional>
#include <string>
#include <vector>

#include "editor/RowOperations.h"
#include "model/SpeakerSegment.h"

namespace vorenta::editor {

// The table's columns, in display order.
enum class ColumnKind { startTime, endTime, speaker, body };

// A split asked for while a text cell was being edited (Shift+Return or Command+Return), carried
// out when that edit is committed.
struct PendingBodySplit {
    size_t row = 0;
    size_t utf16Offset = 0;
    friend bool operator==(const PendingBodySplit&, const PendingBodySplit&) = default;
};

// The split to remember for Return pressed in a text cell showing `text` with the caret at
// `utf16Offset`: only with Shift or Command held and the caret strictly inside the text.
std::optional<PendingBodySplit> bodySplitRequest(size_t row, const std::string& text,
                                                 size_t utf16Offset, bool shiftOrCommand);

struct EditCommit {
    bool applied = false;  // the row existed and the column is editable
    // Set when the commit carried out a pending split: the rows after it (already split).
    std::optional<RowEdit> split;
};

// Writes an ended edit into `rows`. Speaker: the name exactly as typed and the manual flag (the
// speaker id stays). Text: `text` and `rawText` both. A row past the end, or a time column, is
// ignored. A pending split is consumed by every commit — it belongs to the edit that just ended —
// and carried out when it names this row and this is a text commit; a stale request can never
// split a later edit at an old caret.
EditCommit commitEdit(std::vector<SpeakerSegment>& rows, size_t row, ColumnKind column,
                      const std::string& typed, std::optional<PendingBodySplit>& pending);

// The context menu as it opens on a click.
struct RowMenuState {
    bool isEmpty = true;            // no items at all
    std::vector<size_t> selection;  // the selection the table shows while the menu is open
    bool canPlay = false, canAdd = false, canSplit = false, canMerge = false, canDelete = false;
};

// Empty while locked, while a cell is being edited, during a row operation, or when the click
// missed every row. A click outside the selection makes that row the selection. Play, add, split
// and delete need a selection; merge needs a contiguous selection of more than one row.
RowMenuState rowMenuState(bool isLocked, bool isEditing, bool isMutating,
                          std::optional<size_t> clickedRow, size_t rowCount,
                          std::vector<size_t> selection);

}  // namespace vorenta::editor
