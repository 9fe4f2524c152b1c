/*
 * Each operation builds a new row list from a copy of the input. Only adding and merging set a
 * selection, so after a split or a deletion the table keeps its own. Both split paths end in
 * buildHalves, which takes the cut time and the halves' word timings from splitTiming. Merging
 * checks its selection with sortedUnique and isContiguousSelection, the same test rowMenuState
 * uses for its merge item.
 */
#include "editor/RowOperations.h"

#include <algorithm>
#include <cstdio>

#include "editor/EditorText.h"
#include "editor/SplitTiming.h"
#include "platform/Graphemes.h"

namespace vorenta::editor {

namespace {

// Sorting and dropping duplicates lets the contiguity test compare span with count: {3, 1, 3, 2}
// becomes {1, 2, 3}.
std::vector<size_t> sortedUnique(std::vector<size_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Replaces rows[target] by its two halves. The second half is a new row and gets its own id, so
// no two rows of a transcript ever share an identity.
RowEdit buildHalves(const std::vector<SpeakerSegment>& rows, size_t target, const std::string& left,
                    const std::string& right) {
    const SpeakerSegment& row = rows[target];
    SplitTimingResult timing = splitTiming(row, left, right);
    // The split time is kept within the row: for a row of 10–20, a time of 25 gives 20 and a time
    // of 7 gives 10.
    const double m = std::min(row.endTime, std::max(row.startTime, timing.time));

    // The first half keeps the row's id and start; the second keeps its end.
    SpeakerSegment first = row;
    first.endTime = m;
    first.text = left;
    first.rawText = left;
    first.wordTimings = std::move(timing.left);

    SpeakerSegment second = row;
    second.id = SpeakerSegment::make().id;
    second.startTime = m;
    second.text = right;
    second.rawText = right;
    second.wordTimings = std::move(timing.right);

    RowEdit edit;
    edit.rows.reserve(rows.size() + 1);
    edit.rows.insert(edit.rows.end(), rows.begin(), rows.begin() + static_cast<long>(target));
    edit.rows.push_back(std::move(first));
    edit.rows.push_back(std::move(second));
    edit.rows.insert(edit.rows.end(), rows.begin() + static_cast<long>(target) + 1, rows.end());
    return edit;
}

// These marks are stripped from the end of the text before counting, so a closing "。" or "." is
// never chosen as the split point.
bool isStrippedMark(const std::string& c) {
    return c == "、" || c == "。" || c == "," || c == ".";
}

}  // namespace

std::optional<RowEdit> addRowAfter(const std::vector<SpeakerSegment>& rows, size_t target) {
    if (target >= rows.size()) return std::nullopt;
    const SpeakerSegment& source = rows[target];
    SpeakerSegment added = source;
    added.id = SpeakerSegment::make().id;
    added.startTime = source.endTime;
    // Taking the later of the two keeps the new row from ending before it starts: a source ending
    // at 12.0 followed by a row starting at 11.5 gives 12.0–12.0.
    added.endTime = target + 1 < rows.size() ? std::max(source.endTime, rows[target + 1].startTime)
                                             : source.endTime;
    added.text.clear();
    added.rawText.clear();
    added.wordTimings.clear();

    RowEdit edit;
    edit.rows = rows;
    edit.rows.insert(edit.rows.begin() + static_cast<long>(target) + 1, std::move(added));
    edit.selection = std::vector<size_t>{target + 1};
    return edit;
}

SplitOutcome splitAtPunctuation(const std::vector<SpeakerSegment>& rows, size_t target) {
    // An index past the list gives no edit and an empty refusal, which is a silent no-op.
    if (target >= rows.size()) return {};
    const std::string t = graphemes::trimWhitespace(rows[target].text);
    if (t.empty()) return {std::nullopt, kSplitNoText};

    const std::vector<std::string> chars = graphemes::split(t);
    size_t stripped = chars.size();
    while (stripped > 0 && isStrippedMark(chars[stripped - 1])) --stripped;
    auto countIn = [&](const char* mark) {
        return std::count(chars.begin(), chars.begin() + static_cast<long>(stripped), mark);
    };
    const char* mark = nullptr;
    // Full stops must occur exactly once: "A。B。C。" keeps two after stripping, so the choice falls
    // to "." and then to the commas.
    if (countIn("。") == 1)
        mark = "。";
    else if (countIn(".") == 1)
        mark = ".";
    else if (countIn("、") >= 1)
        mark = "、";
    else if (countIn(",") >= 1)
        mark = ",";
    else
        return {std::nullopt, kSplitNoMark};

    const auto at = std::find(chars.begin(), chars.end(), mark);
    if (at == chars.end()) return {std::nullopt, kSplitMarkNotFound};
    std::string leftRaw, rightRaw;
    // The mark stays with the left half.
    for (auto it = chars.begin(); it != chars.end(); ++it) (it <= at ? leftRaw : rightRaw) += *it;
    const std::string left = graphemes::trimWhitespace(leftRaw),
                      right = graphemes::trimWhitespace(rightRaw);
    if (right.empty()) return {std::nullopt, kSplitRightEmpty};
    return {buildHalves(rows, target, left, right), {}};
}

std::optional<RowEdit> splitAtCaret(const std::vector<SpeakerSegment>& rows, size_t row,
                                    size_t utf16Offset) {
    if (row >= rows.size()) return std::nullopt;
    const std::string& text = rows[row].text;
    // Both ends are excluded in UTF-16 units before the offset is turned into a byte position.
    if (utf16Offset == 0 || utf16Offset >= graphemes::utf16Length(text)) return std::nullopt;
    const size_t cut = byteOffsetOfUtf16(text, utf16Offset);
    const std::string left = graphemes::trimWhitespace(std::string_view(text).substr(0, cut));
    const std::string right = graphemes::trimWhitespace(std::string_view(text).substr(cut));
    if (left.empty() || right.empty()) return std::nullopt;
    return buildHalves(rows, row, left, right);
}

bool isContiguousSelection(std::vector<size_t> selection) {
    selection = sortedUnique(std::move(selection));
    // For example, {4, 5, 6} gives 6 − 4 + 1 = 3, equal to the size, while {4, 6} gives 3 against
    // a size of 2. Testing the size first keeps front and back from being read on an empty list.
    return selection.size() > 1 && selection.back() - selection.front() + 1 == selection.size();
}

std::optional<RowEdit> mergeRows(const std::vector<SpeakerSegment>& rows,
                                 const std::vector<size_t>& selection) {
    const std::vector<size_t> sel = sortedUnique(selection);
    if (!isContiguousSelection(sel) || sel.back() >= rows.size()) return std::nullopt;
    const size_t first = sel.front(), last = sel.back();

    SpeakerSegment merged = rows[first];
    // The separator follows the first row's language only.
    const std::string separator = merged.detectLanguage == "ja" ? "" : " ";
    merged.text.clear();
    merged.rawText.clear();
    merged.wordTimings.clear();
    bool everyRowTimed = true;
    for (size_t i = first; i <= last; ++i) {
        if (i > first) {
            merged.text += separator;
            merged.rawText += separator;
        }
        merged.text += graphemes::trimWhitespace(rows[i].text);
        merged.rawText += graphemes::trimWhitespace(rows[i].rawText);
        if (rows[i].wordTimings.empty()) everyRowTimed = false;
        merged.wordTimings.insert(merged.wordTimings.end(), rows[i].wordTimings.begin(),
                                  rows[i].wordTimings.end());
    }
    // One untimed row discards the timings gathered from all the others.
    if (!everyRowTimed) merged.wordTimings.clear();
    merged.endTime = rows[last].endTime;

    RowEdit edit;
    // Merging rows 3–5 of 10 leaves 10 − 2 = 8 rows.
    edit.rows.reserve(rows.size() - (last - first));
    edit.rows.insert(edit.rows.end(), rows.begin(), rows.begin() + static_cast<long>(first));
    edit.rows.push_back(std::move(merged));
    edit.rows.insert(edit.rows.end(), rows.begin() + static_cast<long>(last) + 1, rows.end());
    edit.selection = std::vector<size_t>{first};
    return edit;
}

std::string deleteConfirmationText(size_t selectedCount) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "選択した %zu 件のセグメントを削除しますか？",
                  selectedCount);
    return buffer;
}

std::optional<RowEdit> deleteRows(const std::vector<SpeakerSegment>& rows,
                                  const std::vector<size_t>& selection) {
    // A flag per row makes duplicate indexes harmless and keeps the remaining rows in order.
    std::vector<bool> removed(rows.size(), false);
    bool any = false;
    for (size_t i : selection)
        if (i < rows.size()) removed[i] = any = true;
    if (!any) return std::nullopt;
    RowEdit edit;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!removed[i]) edit.rows.push_back(rows[i]);
    return edit;
}

}  // namespace vorenta::editor
