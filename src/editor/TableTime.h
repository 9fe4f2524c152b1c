#pragma once
// The time text of the transcript table and of the waveform popover.
#include <string>

namespace vorenta::editor {

// "HH:MM:SS.hh": the time rounded to hundredths (half away from zero) before it is cut into
// hours, minutes and seconds, so 59.999 s reads "00:01:00.00". Hours grow past two digits when
// needed. A negative time keeps its sign in front ("-00:00:01.50"); a time that is not a number
// reads as zero.
std::string formatTableTime(double seconds);

}  // namespace vorenta::editor
