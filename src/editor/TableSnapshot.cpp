/*
 * Keeps the last seen row hash and the lazily built name and mean caches. Host updates are ignored
 * while a cell editor or popover is open, and the stored hash is kept, so the next update compares
 * again.
 */
#include "editor/TableSnapshot.h"

namespace vorenta::editor {

bool TableSnapshot::hostUpdated(const std::vector<SpeakerSegment>& rows, bool cellEditorActive,
                                bool popoverOpen) {
    if (cellEditorActive || popoverOpen) return false;
    const size_t h = snapshotHash(rows);
    if (hash_ == h) return false;
    hash_ = h;
    dropCaches();
    return true;
}

void TableSnapshot::cellEdited(const std::vector<SpeakerSegment>& rows) {
    hash_ = snapshotHash(rows);
    // Only the names go: a cell edit changes names and texts, not speaker ids or embeddings, so
    // the means still hold.
    names_.reset();
}

void TableSnapshot::rowsReplaced(const std::vector<SpeakerSegment>& rows) {
    hash_ = snapshotHash(rows);
    dropCaches();
}

const std::vector<std::string>& TableSnapshot::majorNames(const std::vector<SpeakerSegment>& rows) {
    if (!names_) names_ = majorSpeakerNames(rows);
    return *names_;
}

std::optional<float> TableSnapshot::fitScore(const std::vector<SpeakerSegment>& rows, size_t row) {
    if (row >= rows.size() || rows[row].embedding.empty()) return std::nullopt;
    if (!means_) means_ = meanEmbeddingsBySpeaker(rows);
    return speakerFitScore(rows[row], *means_);
}

void TableSnapshot::dropCaches() {
    names_.reset();
    means_.reset();
}

}  // namespace vorenta::editor
