#pragma once
#include <string>
#include <vector>

#include "model/MediaTime.h"

namespace vorenta {

// One item of a diarization result: the engine's label (unique only within one call), the turn's
// voice embedding, and its range relative to the start of the diarized file.
struct DiarizedTurn {
    std::string speakerID;
    std::vector<float> embedding;
    MediaTimeRange timeRange;
};

}  // namespace vorenta
