#pragma once
#include <string>

namespace vorenta {

// One recognised word or token. Times are seconds on the axis of the value that holds it (file
// times inside a SpeakerSegment).
struct WordTiming {
    std::string text;  // as the engine returned it; may carry a leading space
    double start = 0;
    double end = 0;

    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

}  // namespace vorenta
