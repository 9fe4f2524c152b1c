#pragma once
// The two lexical pieces every JSON text this product writes shares: string escaping and the
// number form of doubles. Both are pure functions on values; thread-safe.
#include <string>
#include <string_view>

namespace vorenta {

// Appends `text` escaped for a JSON string literal, without the surrounding quotes: tab, line
// feed, carriage return, double quote and backslash as \t \n \r \" \\, every other byte below
// 0x20 as \u00xx (lower-case hex). Everything else — the solidus, DEL and every byte of a
// multi-byte UTF-8 sequence — is copied unchanged, so Japanese stays readable.
void appendEscapedJSON(std::string& out, std::string_view text);

// Appends the shortest decimal form of a finite `value` that reads back as the same double.
// Integral values keep ".0" ("44100.0", "-0.0"); magnitudes below 0.0001 or from 1e16 on take
// the exponent form with a sign and at least two exponent digits ("1e-05", "2.5e-05", "1e+16").
// Precondition: std::isfinite(value); callers decide what a non-finite value becomes.
void appendShortestDouble(std::string& out, double value);

}  // namespace vorenta
