/*
 * A text-cell split takes two steps. bodySplitRequest records a request when Return is pressed,
 * and commitEdit consumes it when the edit ends. commitEdit writes the typed value first, so
 * splitAtCaret cuts the committed text. rowMenuState builds the context menu with the same
 * contiguity test that mergeRows applies.
 */
#include "editor/TableEditing.h"

#include <algorithm>
#include <utility>

#include "editor/EditorText.h"
#include "platform/Graphemes.h"

namespace vorenta::editor {

std::optional<PendingBodySplit> bodySplitRequest(size_t row, const std::string& text,
                                                 size_t utf16Offset, bool shiftOrCommand) {
    // These bounds mirror splitAtCaret's, so a caret at either end of the text is never recorded.
    if (!shiftOrCommand || utf16Offset == 0 || utf16Offset >= graphemes::utf16Length(text))
        return std::nullopt;
    return PendingBodySplit{row, utf16Offset};
}

EditCommit commitEdit(std::vector<SpeakerSegment>& rows, size_t row, ColumnKind column,
                      const std::string& typed, std::optional<PendingBodySplit>& pending) {
    // Taking the request before the range check means even an ignored commit clears it.
    const std::optional<PendingBodySplit> request = std::exchange(pending, std::nullopt);
    EditCommit result;
    if (row >= rows.size()) return result;
    switch (column) {
        case ColumnKind::speaker:
            rows[row].speakerDisplayName = typed;
            rows[row].isSpeakerManuallyEdited = true;
            result.applied = true;
            break;
        case ColumnKind::body:
            rows[row].text = typed;
            rows[row].rawText = typed;
            result.applied = true;
            if (request && request->row == row)
                result.split = splitAtCaret(rows, row, request->utf16Offset);
            break;
        case ColumnKind::startTime:
        case ColumnKind::endTime:
            break;
    }
    return result;
}

RowMenuState rowMenuState(bool isLocked, bool isEditing, bool isMutating,
                          std::optional<size_t> clickedRow, size_t rowCount,
                          std::vector<size_t> selection) {
    RowMenuState menu;
    // The selection is copied before the early return, so an empty menu reports the selection
    // unchanged.
    menu.selection = selection;
    if (isLocked || isEditing || isMutating || !clickedRow || *clickedRow >= rowCount) return menu;
    if (std::find(selection.begin(), selection.end(), *clickedRow) == selection.end())
        selection = {*clickedRow};
    menu.isEmpty = false;
    menu.selection = selection;
    const bool any = !selection.empty();
    menu.canPlay = menu.canAdd = menu.canSplit = menu.canDelete = any;
    menu.canMerge = isContiguousSelection(selection);
    return menu;
}

}  // namespace vorenta::editor
