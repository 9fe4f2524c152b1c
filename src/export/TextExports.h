#pragma once
// SubRip, plain-text and CSV exports of a transcript. Each returns the whole file content; rows
// are written in list order, every row (empty texts included), numbered from 1. Lines end with a
// single line feed; no byte-order mark. Pure functions; thread-safe.
#include <string>
#include <vector>

#include "model/SpeakerSegment.h"

namespace vorenta {

// "HH:MM:SS<sep>mmm" for a time in seconds, rounded to whole milliseconds with halves away from
// zero. Hours take as many digits as they need (100 h prints "100:00:00,000"). A time that is not
// finite or does not fit a 64-bit millisecond count prints as "--:--:--<sep>---" so the export
// never fails on a damaged row.
std::string formatExportTimestamp(double seconds, char millisecondSeparator);

// Blocks of "n", "start --> end", "speaker: text", "" joined by line feeds; the text ends with
// one line feed after the last text line ("" for no rows).
std::string makeSRT(const std::vector<SpeakerSegment>& rows);

// "speaker: text" per row, joined by line feeds, no final line feed ("" for no rows).
std::string makeTXT(const std::vector<SpeakerSegment>& rows);

// Header "index,start,end,speaker,text", then n,start,end,"speaker","text" per row with double
// quotes doubled inside the quoted fields (commas and line feeds stay inside them); joined by
// line feeds, no final line feed.
std::string makeCSV(const std::vector<SpeakerSegment>& rows);

}  // namespace vorenta
