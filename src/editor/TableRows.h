#pragma once
// What the transcript table shows about its rows beyond their fields: the snapshot hash that
// decides whether the table must reload, the names offered in the speaker dropdown, and how well
// each row's voice fits its speaker (score, colour class, tooltip). Pure functions of the rows;
// the table keeps their results as caches until the rows change.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/SpeakerMatching.h"
#include "model/SpeakerSegment.h"

namespace vorenta::editor {

// A running hash over every row, in order, of its id, text, speaker name, speaker id and
// confidence (±0 alike). Times are left out on purpose: moving a boundary from the waveform
// popover must not reload the table, while any change of what the cells read does.
size_t snapshotHash(const std::vector<SpeakerSegment>& rows);

// At most eight distinct speaker names for the dropdown: by descending number of rows, names of
// equal count in the order of their first row.
std::vector<std::string> majorSpeakerNames(const std::vector<SpeakerSegment>& rows);

// Mean voice embedding per speaker id over the rows that carry an embedding (32-bit arithmetic).
// Speaker ids without any embedding have no entry.
using MeanEmbeddings = std::unordered_map<std::string, Embedding>;
MeanEmbeddings meanEmbeddingsBySpeaker(const std::vector<SpeakerSegment>& rows);

// Cosine of the row's embedding against its speaker's mean; absent when the row has no
// embedding; 0.75 when the speaker has no mean (a cache older than the row); −1 when the lengths
// differ or a norm is zero.
std::optional<float> speakerFitScore(const SpeakerSegment& row, const MeanEmbeddings& means);

// The colour class of the speaker cell. A manual choice outranks any score.
enum class SpeakerFit { manual, good, fair, poor, none };
// manual when the row was edited by hand; otherwise good ≥ 0.8, fair ≥ 0.65, poor below (a score
// that is not a number counts as poor), none without a score.
SpeakerFit speakerFit(const SpeakerSegment& row, std::optional<float> score);

struct RgbColour {
    int red = 0, green = 0, blue = 0;  // 0–255, opaque
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};
// The cell background for a class in the dark or light appearance; absent (clear) for none.
std::optional<RgbColour> speakerFitColour(SpeakerFit fit, bool darkAppearance);

// "手修正済み（自動評価の対象外）" for a manual row, "信頼度: N%" with N the score in percent
// rounded half away from zero, or the empty text (no tooltip) without a usable score.
std::string speakerFitTooltip(const SpeakerSegment& row, std::optional<float> score);

}  // namespace vorenta::editor
