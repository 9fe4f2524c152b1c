#pragma once
// The texts every front end shows for a long operation's progress: the percentage, the remaining
// time, and the stage and chunk a run's progress text names. Pure functions; any thread.
#include <optional>
#include <string>

namespace vorenta {

// `fraction` × 100 rounded half away from zero, kept within 0…100 (0.995 → 100, 0.125 → 13).
// A value that is not a number counts as 0.
int roundedPercent(double fraction);
// roundedPercent followed by "%": "13%".
std::string formatPercent(double fraction);

// "残り MM:SS" below an hour, "残り H:MM:SS" from an hour on, of `seconds` truncated towards zero
// (59.9 → "残り 00:59", 3600 → "残り 1:00:00"). Negative or non-finite values read as 0.
std::string formatRemainingTime(double seconds);

// A run's progress text split into its stage and chunk: "話者分離中... (チャンク2/3)" gives the
// stage "話者分離中...", chunk 2 of 3; a text without a chunk counter is all stage.
struct ProgressStage {
    std::string stage;
    std::optional<int> chunk;       // 1-based
    std::optional<int> chunkCount;  // present together with chunk
};
ProgressStage splitProgressText(const std::string& text);

}  // namespace vorenta
