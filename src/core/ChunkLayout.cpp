/*
 * Splits a long recording into fixed-length, overlapping chunks and then joins the per-chunk rows
 * back together. chunkLayout gives each chunk's span. OverlapJoiner, called once per chunk in
 * order, keeps a row only when it ends past the rows already kept and within its chunk's handover
 * limit, so overlapping audio is not kept twice. sortByStart and mergeBlankRows tidy the joined
 * rows, and estimateProgress turns processed seconds into a fraction and a time left.
 */
#include "core/ChunkLayout.h"

#include <algorithm>

#include "platform/Graphemes.h"

namespace vorenta {

double chunkLengthSeconds(int chunkDurationMinutes) {
    // Only a hand-edited store can hold less than a minute; a zero length would never advance.
    return std::max(chunkDurationMinutes, 1) * 60.0;
}

std::vector<ChunkSpan> chunkLayout(double duration, double chunkLength) {
    std::vector<ChunkSpan> chunks;
    // Zero, negative or NaN inputs give no chunks.
    if (!(duration > 0) || !(chunkLength > 0)) return chunks;
    std::vector<double> starts;
    for (double s = 0; s < duration; s += chunkLength) starts.push_back(s);
    for (size_t i = 0; i < starts.size(); ++i) {
        const bool last = i + 1 == starts.size();
        // Every chunk but the last runs kChunkOverlapSeconds past the next start, clipped to the
        // duration. Example, duration 150 and length 60: starts 0, 60, 120; spans [0, 60 +
        // overlap], [60, 120 + overlap], [120, 150].
        const double end = starts[i] + chunkLength + (last ? 0.0 : kChunkOverlapSeconds);
        chunks.push_back({starts[i], std::min(end, duration)});
    }
    return chunks;
}

// A row belongs to chunk i when it ends after every row kept so far (chunk 0 has none to compare)
// and, unless i is the last chunk, by the chunk's nominal end plus kOverlapHandoverSeconds; a
// later row is left to the next chunk, which covers that time again.
bool OverlapJoiner::takes(size_t i, double chunkStart, double rowEnd) const {
    const bool last = i + 1 == count_;
    const double limit = chunkStart + length_ + kOverlapHandoverSeconds;
    if (i == 0) return last || rowEnd <= limit;
    if (!(rowEnd > lastEnd_)) return false;
    return last || rowEnd <= limit;
}

void OverlapJoiner::join(size_t i, double chunkStart, std::vector<SpeakerSegment>& chunkRows,
                         std::vector<SpeakerSegment>& allRows) {
    for (auto& row : chunkRows) {
        if (!takes(i, chunkStart, row.endTime)) continue;
        lastEnd_ = std::max(lastEnd_, row.endTime);
        allRows.push_back(std::move(row));
    }
    chunkRows.clear();
}

void sortByStart(std::vector<SpeakerSegment>& rows) {
    // Stable, so rows with equal starts keep their joined order.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const SpeakerSegment& a, const SpeakerSegment& b) { return a.startTime < b.startTime; });
}

std::vector<SpeakerSegment> mergeBlankRows(std::vector<SpeakerSegment> rows) {
    std::vector<SpeakerSegment> out;
    out.reserve(rows.size());
    auto blank = [](const SpeakerSegment& r) {
        return graphemes::trimSpacesAndTabs(r.text).empty();
    };
    for (auto& row : rows) {
        // A row of only spaces and tabs folds into the row before it, which grows to its end and
        // takes its word timings.
        if (blank(row)) {
            if (out.empty()) {
                out.push_back(std::move(row));
            } else {
                auto& prev = out.back();
                prev.endTime = row.endTime;
                prev.wordTimings.insert(prev.wordTimings.end(), row.wordTimings.begin(),
                                        row.wordTimings.end());
            }
            continue;
        }
        // Leading blank rows gather into one row, which the first spoken row then absorbs. The
        // result starts at the blank's start, holds both sets of word timings, takes everything
        // else from the spoken row, and resets confidence, split and the manual-edit flag. If
        // every row is blank, one blank row remains.
        if (out.size() == 1 && blank(out.front())) {
            const SpeakerSegment& lead = out.front();
            SpeakerSegment merged = SpeakerSegment::make();
            merged.startTime = lead.startTime;
            merged.wordTimings = lead.wordTimings;
            merged.wordTimings.insert(merged.wordTimings.end(), row.wordTimings.begin(),
                                      row.wordTimings.end());
            merged.speakerID = row.speakerID;
            merged.speakerDisplayName = row.speakerDisplayName;
            merged.detectLanguage = row.detectLanguage;
            merged.endTime = row.endTime;
            merged.text = row.text;
            merged.rawText = row.rawText;
            merged.embedding = row.embedding;
            merged.confidence = 1.0f;
            merged.split = false;
            merged.isSpeakerManuallyEdited = false;
            out.front() = std::move(merged);
            continue;
        }
        out.push_back(std::move(row));
    }
    return out;
}

ProgressEstimate estimateProgress(double processed, double total, std::optional<double> elapsed) {
    ProgressEstimate p;
    p.fraction = total > 0 ? std::min(1.0, processed / total) : 0.0;
    if (p.fraction > 0 && elapsed) {
        // Assumes a steady rate: 30 of 120 s processed after 10 s gives fraction 0.25, about 40 s
        // in all and 30 s left. There is no estimate without elapsed time or before any progress.
        p.secondsRemaining = std::max(0.0, *elapsed / p.fraction - *elapsed);
    }
    return p;
}

}  // namespace vorenta
