#pragma once
// The arithmetic that joins a run's audio chunks into one transcript: where the chunks lie, which
// rows of a chunk are taken, the merge of blank rows, and the progress estimate. Pure functions.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"

namespace vorenta {

// Overlap between neighbouring chunks, and the point within it where a row changes hands.
inline constexpr double kChunkOverlapSeconds = 60.0;
inline constexpr double kOverlapHandoverSeconds = 30.0;

struct ChunkSpan {
    double start = 0;  // seconds in the prepared audio
    double end = 0;
};

// Chunk length in seconds for a stored minute count; values below 1 minute run as 1 minute.
double chunkLengthSeconds(int chunkDurationMinutes);

// Chunks of length L over `duration` seconds: starts 0, L, 2L, … below the duration; every chunk
// but the last extends 60 s into the next; ends are capped at the duration. None when the
// duration is not greater than 0.
std::vector<ChunkSpan> chunkLayout(double duration, double chunkLength);

// Takes rows of one chunk (sorted by start) into the transcript by the overlap rule: a chunk that
// is not the last gives the rows ending by start + L + 30 s; later chunks give only rows ending
// after `lastEnd`, which is advanced past every taken row.
class OverlapJoiner {
public:
    OverlapJoiner(double chunkLength, size_t chunkCount)
        : length_(chunkLength), count_(chunkCount) {}
    bool takes(size_t chunkIndex, double chunkStart, double rowEnd) const;
    // Appends the taken rows of `chunkRows` to `allRows`.
    void join(size_t chunkIndex, double chunkStart, std::vector<SpeakerSegment>& chunkRows,
              std::vector<SpeakerSegment>& allRows);
    double lastEnd() const { return lastEnd_; }

private:
    double length_;
    size_t count_;
    double lastEnd_ = 0;
};

// Stable sort by start time.
void sortByStart(std::vector<SpeakerSegment>& rows);

// Merges rows whose text is blank (spaces and tabs only) into the row before them; a blank first
// row is absorbed by the first row with text, which then starts where the blank one started.
// Expects rows sorted by start.
std::vector<SpeakerSegment> mergeBlankRows(std::vector<SpeakerSegment> rows);

// Fraction done and remaining-time estimate after audio up to `processed` seconds is done.
struct ProgressEstimate {
    double fraction = 0;
    std::optional<double> secondsRemaining;
};
// `elapsed` is the time since the first update with a fraction above 0 (absent before it).
ProgressEstimate estimateProgress(double processed, double total, std::optional<double> elapsed);

// The run's progress bar covers the whole job: the working copy fills its first
// kPreparationShare, the chunks the rest. Both parts are fractions 0–1.
inline constexpr double kPreparationShare = 0.05;
inline double runFractionForPreparation(double prepared) {
    return kPreparationShare * std::clamp(prepared, 0.0, 1.0);
}
inline double runFractionForTranscription(double transcribed) {
    return kPreparationShare + (1.0 - kPreparationShare) * std::clamp(transcribed, 0.0, 1.0);
}

}  // namespace vorenta
