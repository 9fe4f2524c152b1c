/*
 * Finds the rows that contain a search term and keeps a cursor over the matches. runSearch scans
 * the rows in order, so the match list is ascending. The lower_bound on the selection and the
 * binary_search of the highlight both depend on that order. The state is plain data that the
 * caller holds; nothing here keeps the rows.
 */
#include "editor/TranscriptSearch.h"

#include <algorithm>

#include "editor/EditorText.h"
#include "platform/Graphemes.h"

namespace vorenta::editor {

SearchState runSearch(const std::vector<SpeakerSegment>& rows, const std::string& term,
                      std::optional<size_t> selectedRow) {
    SearchState state;
    const std::string trimmed = graphemes::trimWhitespace(term);
    // A blank or all-whitespace term leaves matchRows empty and currentPosition at −1, which the
    // other functions treat as no current match.
    if (trimmed.empty()) return state;
    const std::string needle = foldForSearch(trimmed);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (foldForSearch(rows[i].text).find(needle) != std::string::npos ||
            foldForSearch(rows[i].speakerDisplayName).find(needle) != std::string::npos)
            state.matchRows.push_back(i);
    }
    if (state.matchRows.empty()) return state;
    state.currentPosition = 0;
    // lower_bound finds the first match at or after the selection. With selection 7 and matches
    // {2, 5, 9}, the position is 2, which is row 9. When every match lies before the selection,
    // the position stays 0.
    if (selectedRow) {
        const auto at =
            std::lower_bound(state.matchRows.begin(), state.matchRows.end(), *selectedRow);
        if (at != state.matchRows.end())
            state.currentPosition = static_cast<int>(at - state.matchRows.begin());
    }
    return state;
}

void nextMatch(SearchState& state) {
    const int m = static_cast<int>(state.matchRows.size());
    if (m == 0) return;
    // From −1 the step lands on 0, and from the last position it wraps to 0; with m = 3, position
    // 2 goes to 0.
    state.currentPosition = (std::max(state.currentPosition, -1) + 1) % m;
}

void previousMatch(SearchState& state) {
    const int m = static_cast<int>(state.matchRows.size());
    if (m == 0) return;
    // Clamping first makes −1 step to the last match, and from 0 it wraps to m − 1.
    state.currentPosition = (std::clamp(state.currentPosition, 0, m - 1) + m - 1) % m;
}

std::optional<size_t> currentMatchRow(const SearchState& state) {
    if (state.currentPosition < 0 ||
        static_cast<size_t>(state.currentPosition) >= state.matchRows.size())
        return std::nullopt;
    return state.matchRows[static_cast<size_t>(state.currentPosition)];
}

std::string searchCountLabel(const SearchState& state) {
    if (state.matchRows.empty()) return "0/0";
    return std::to_string(state.currentPosition + 1) + "/" + std::to_string(state.matchRows.size());
}

std::optional<double> searchHighlightAlpha(const SearchState& state, size_t row) {
    if (!std::binary_search(state.matchRows.begin(), state.matchRows.end(), row))
        return std::nullopt;
    return currentMatchRow(state) == row ? 0.55 : 0.2;
}

}  // namespace vorenta::editor
