#pragma once
// The table's memory of the rows it last showed: the snapshot hash that decides whether a change
// from outside reloads the table, and the caches derived from the rows (dropdown names, mean
// embeddings), computed lazily and dropped whenever the rows they came from change. Owner thread
// only; the rows are always passed in, never kept.
#include <optional>
#include <string>
#include <vector>

#include "editor/TableRows.h"
#include "model/SpeakerSegment.h"

namespace vorenta::editor {

class TableSnapshot {
public:
    // The host view was updated with `rows`. Nothing happens while a cell editor is active (the
    // user's typing is never disturbed) or a waveform popover is open. Otherwise, when the
    // snapshot hash differs from the last one, it is kept, the caches are dropped and true is
    // returned: reload the table (keeping the scroll anchor).
    bool hostUpdated(const std::vector<SpeakerSegment>& rows, bool cellEditorActive,
                     bool popoverOpen);

    // The table changed the rows itself and shows them already: record their hash so the
    // host-view update that follows does not reload. A cell edit drops the dropdown names (a
    // typed name may change them); a row operation or a confirmed time range drops every cache.
    void cellEdited(const std::vector<SpeakerSegment>& rows);
    void rowsReplaced(const std::vector<SpeakerSegment>& rows);

    // The dropdown names, computed on first use after a change.
    const std::vector<std::string>& majorNames(const std::vector<SpeakerSegment>& rows);
    // A row's fit score against the mean embeddings, computed on first use after a change.
    // Absent for a row outside the list or without an embedding.
    std::optional<float> fitScore(const std::vector<SpeakerSegment>& rows, size_t row);

    std::optional<size_t> hash() const { return hash_; }

private:
    void dropCaches();

    std::optional<size_t> hash_;
    std::optional<std::vector<std::string>> names_;
    std::optional<MeanEmbeddings> means_;
};

}  // namespace vorenta::editor
