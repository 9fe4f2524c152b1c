/*
 * Produces the SubRip, plain-text and CSV exports, each by appending to one string.
 * appendTimestamp is shared by SRT, which puts a comma before the milliseconds, and CSV, which
 * uses a period. appendQuotedCSV wraps every CSV speaker and text field. Index numbers come from
 * list position, so reordering the rows renumbers them.
 */
#include "export/TextExports.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vorenta {

namespace {

void appendTimestamp(std::string& out, double seconds, char sep) {
    const double ms = std::round(seconds * 1000.0);  // std::round: halves away from zero
    // 2^63 ms is not representable exactly; stay strictly below it.
    if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) {
        out += "--:--:--";
        out += sep;
        out += "---";
        return;
    }
    const int64_t total = static_cast<int64_t>(ms);
    // 3723.4567 s rounds to 3723457 ms, giving hours 1, minutes 2, seconds 3 and millis 457, which
    // prints "01:02:03,457".
    const int64_t hours = total / 3600000;
    const int64_t minutes = (total % 3600000) / 60000;
    const int64_t secs = (total % 60000) / 1000;
    const int64_t millis = total % 1000;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld%c%03lld",
                                static_cast<long long>(hours), static_cast<long long>(minutes),
                                static_cast<long long>(secs), sep, static_cast<long long>(millis));
    // n is the printed length without the terminator. buf is far larger than the longest possible
    // output, so nothing is cut off.
    out.append(buf, static_cast<size_t>(n));
}

void appendQuotedCSV(std::string& out, const std::string& field) {
    out += '"';
    for (char c : field) {
        // Each quote is doubled inside the field, so the text say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string formatExportTimestamp(double seconds, char millisecondSeparator) {
    std::string s;
    appendTimestamp(s, seconds, millisecondSeparator);
    return s;
}

std::string makeSRT(const std::vector<SpeakerSegment>& rows) {
    std::string out;
    out.reserve(rows.size() * 96);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (i > 0) out += '\n';  // the empty line that closes the previous block
        out += std::to_string(i + 1);
        out += '\n';
        appendTimestamp(out, r.startTime, ',');
        out += " --> ";
        appendTimestamp(out, r.endTime, ',');
        out += '\n';
        out += r.speakerDisplayName;
        out += ": ";
        out += r.text;
        out += '\n';
    }
    return out;
}

std::string makeTXT(const std::vector<SpeakerSegment>& rows) {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A separator only between rows, so there is no trailing line feed.
        if (i > 0) out += '\n';
        out += rows[i].speakerDisplayName;
        out += ": ";
        out += rows[i].text;
    }
    return out;
}

std::string makeCSV(const std::vector<SpeakerSegment>& rows) {
    // The header is always written, so zero rows give just the header line.
    std::string out = "index,start,end,speaker,text";
    out.reserve(rows.size() * 96);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        out += '\n';
        out += std::to_string(i + 1);
        out += ',';
        appendTimestamp(out, r.startTime, '.');
        out += ',';
        appendTimestamp(out, r.endTime, '.');
        out += ',';
        appendQuotedCSV(out, r.speakerDisplayName);
        out += ',';
        appendQuotedCSV(out, r.text);
    }
    return out;
}

}  // namespace vorenta
