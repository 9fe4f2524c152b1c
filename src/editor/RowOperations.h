#pragma once
// The transcript table's row operations — add, split, merge, delete — as functions from a row
// list to the new row list and the selection to apply once the table has reloaded. None of them
// touches its input; none has an undo. Row indexes are positions in the list.
#include <optional>
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"

namespace vorenta::editor {

struct RowEdit {
    std::vector<SpeakerSegment> rows;
    // The rows to select after the reload; absent: leave the table's selection as it is.
    std::optional<std::vector<size_t>> selection;
};

// An empty row after `target`: a copy of it with a fresh id, starting at its end and ending at
// the later of its end and the next row's start, with no text and no word timings. Selected
// afterwards. Absent when `target` is outside the list.
std::optional<RowEdit> addRowAfter(const std::vector<SpeakerSegment>& rows, size_t target);

// Refusals of the punctuation split, shown as a warning alert titled "エラー".
inline constexpr const char* kSplitNoText = "分割するための本文が空です";
inline constexpr const char* kSplitNoMark = "分割するための句読点が存在しません";
inline constexpr const char* kSplitMarkNotFound = "分割に失敗しました";
inline constexpr const char* kSplitRightEmpty = "分割後の右側の文が空です";

struct SplitOutcome {
    std::optional<RowEdit> edit;  // set when the row was split
    std::string refusal;          // otherwise the message to show, or empty for a silent no-op
};

// Splits `target` after its first suitable mark: a lone "。", else a lone ".", else the first
// "、", else the first ",", counted after stripping the marks that end the text. The second half
// gets a fresh id; both keep every other field; the split time comes from splitTiming.
SplitOutcome splitAtPunctuation(const std::vector<SpeakerSegment>& rows, size_t target);

// Splits `row` at a caret given in UTF-16 code units, strictly inside its text. Absent (and
// silent) when the row does not exist, the caret is at either end, or a half would be blank.
std::optional<RowEdit> splitAtCaret(const std::vector<SpeakerSegment>& rows, size_t row,
                                    size_t utf16Offset);

// True when more than one row is selected and they form one run without gaps.
bool isContiguousSelection(std::vector<size_t> selection);

// Merges a contiguous selection into a copy of its first row: texts trimmed and joined without a
// separator for Japanese ("ja"), with single spaces otherwise; the last row's end; the word
// timings concatenated only when every row has some (otherwise none, since partial timings would
// misplace later splits). The merged row alone is selected afterwards. Absent when the selection
// is not contiguous, has fewer than two rows, or reaches past the list.
std::optional<RowEdit> mergeRows(const std::vector<SpeakerSegment>& rows,
                                 const std::vector<size_t>& selection);

// The confirmation asked before deleting: "選択した N 件のセグメントを削除しますか？".
std::string deleteConfirmationText(size_t selectedCount);

// Removes the selected rows (indexes past the list are ignored). Absent when nothing would be
// removed.
std::optional<RowEdit> deleteRows(const std::vector<SpeakerSegment>& rows,
                                  const std::vector<size_t>& selection);

}  // namespace vorenta::editor
