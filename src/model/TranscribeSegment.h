#pragma once
#include <string>
#include <vector>

#include "model/WordTiming.h"

namespace vorenta {

// One segment of a recogniser's result, times in seconds on the axis of the call.
struct TranscribeSegment {
    std::string text;
    double startTime = 0;
    double endTime = 0;
    std::vector<WordTiming> wordTimings;
};

}  // namespace vorenta
