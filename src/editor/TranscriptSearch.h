#pragma once
// The search bar's rules: which rows match a term, which match is current, stepping through
// them with wrap-around, the count label and the highlight strength of a row.
#include <optional>
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"

namespace vorenta::editor {

struct SearchState {
    std::vector<size_t> matchRows;  // matching rows, ascending
    int currentPosition = -1;       // index into matchRows; −1 without a current match
    friend bool operator==(const SearchState&, const SearchState&) = default;
};

// Rows whose text, or else whose speaker name, contains the term (trimmed; compared after
// lower-casing both sides, so Latin case is ignored while full- and half-width forms stay
// distinct). The current match is the first at or after `selectedRow`, or the first match when
// there is no selection or every match lies before it. A blank term matches nothing.
SearchState runSearch(const std::vector<SpeakerSegment>& rows, const std::string& term,
                      std::optional<size_t> selectedRow);

// Next and previous match, wrapping around at either end; nothing without matches.
void nextMatch(SearchState& state);
void previousMatch(SearchState& state);

// The row of the current match, to select and reveal.
std::optional<size_t> currentMatchRow(const SearchState& state);

// "k/m" with k the 1-based current position and m the number of matches; "0/0" without matches.
std::string searchCountLabel(const SearchState& state);

// Opacity of the yellow behind a row's text: 0.55 for the current match, 0.2 for other matches,
// absent for rows that do not match.
std::optional<double> searchHighlightAlpha(const SearchState& state, size_t row);

}  // namespace vorenta::editor
