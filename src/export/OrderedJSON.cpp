/*
 * Writes an OrderedJSONValue as indented JSON text by recursing into objects and arrays, one level
 * deeper per nesting. String escaping and number text come from appendEscapedJSON and
 * appendShortestDouble. The string-returning overload and escapeJSONString only wrap the appending
 * forms.
 */
#include "export/OrderedJSON.h"

#include <cmath>

#include "export/JSONText.h"

namespace vorenta {

namespace {

void indent(std::string& out, int level) {
    out.append(static_cast<size_t>(level) * 2, ' ');
}

}  // namespace

void renderOrderedJSON(std::string& out, const OrderedJSONValue& value, int level) {
    const auto& v = value.storage();
    // Tests each variant alternative in turn and writes that kind of value.
    if (auto* s = std::get_if<std::string>(&v)) {
        out += '"';
        appendEscapedJSON(out, *s);
        out += '"';
    } else if (auto* i = std::get_if<long long>(&v)) {
        out += std::to_string(*i);
    } else if (auto* d = std::get_if<double>(&v)) {
        // JSON has no form for NaN or infinities, so they become null.
        if (std::isfinite(*d))
            appendShortestDouble(out, *d);
        else
            out += "null";
    } else if (auto* b = std::get_if<bool>(&v)) {
        out += *b ? "true" : "false";
    } else if (auto* o = std::get_if<OrderedJSONValue::Object>(&v)) {
        if (o->empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (size_t k = 0; k < o->size(); ++k) {
            // Commas go between members and never after the last one. The closing brace sits on
            // its own line at the parent's level, so {"a": 1} at level 0 is written as the three
            // lines {, two spaces then "a": 1, and }.
            if (k > 0) out += ",\n";
            indent(out, level + 1);
            out += '"';
            appendEscapedJSON(out, (*o)[k].first);
            out += "\": ";
            renderOrderedJSON(out, (*o)[k].second, level + 1);
        }
        out += '\n';
        indent(out, level);
        out += '}';
    } else if (auto* a = std::get_if<OrderedJSONValue::Array>(&v)) {
        if (a->empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (size_t k = 0; k < a->size(); ++k) {
            if (k > 0) out += ",\n";
            indent(out, level + 1);
            renderOrderedJSON(out, (*a)[k], level + 1);
        }
        out += '\n';
        indent(out, level);
        out += ']';
    } else {
        // Only the Null alternative is left here.
        out += "null";
    }
}

std::string renderOrderedJSON(const OrderedJSONValue& value, int level) {
    std::string out;
    renderOrderedJSON(out, value, level);
    return out;
}

std::string escapeJSONString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedJSON(out, text);
    return out;
}

}  // namespace vorenta
