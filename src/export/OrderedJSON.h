#pragma once
// The JSON export's own writer: a value that keeps its object members in insertion order, and a
// renderer with a fixed layout (two-space indentation, "key": value, numbers in their shortest
// round-tripping form) so that the same document always gives the same bytes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorenta {

class OrderedJSONValue {
public:
    using Object = std::vector<std::pair<std::string, OrderedJSONValue>>;
    using Array = std::vector<OrderedJSONValue>;
    struct Null {
        friend bool operator==(Null, Null) = default;
    };

    OrderedJSONValue() : v_(Null{}) {}
    OrderedJSONValue(std::string s) : v_(std::move(s)) {}
    OrderedJSONValue(const char* s) : v_(std::string(s)) {}
    OrderedJSONValue(long long i) : v_(i) {}
    OrderedJSONValue(int i) : v_(static_cast<long long>(i)) {}
    OrderedJSONValue(double d) : v_(d) {}
    // Single-precision values are widened: 0.85f renders as 0.8500000238418579.
    OrderedJSONValue(float f) : v_(static_cast<double>(f)) {}
    OrderedJSONValue(bool b) : v_(b) {}
    OrderedJSONValue(Object o) : v_(std::move(o)) {}
    OrderedJSONValue(Array a) : v_(std::move(a)) {}
    // An absent optional renders as null.
    template <class T>
    OrderedJSONValue(const std::optional<T>& o) : OrderedJSONValue() {
        if (o) *this = OrderedJSONValue(*o);
    }

    static OrderedJSONValue null() { return {}; }

    using Storage = std::variant<std::string, long long, double, bool, Object, Array, Null>;
    const Storage& storage() const { return v_; }

private:
    Storage v_;
};

// Renders `value` at indentation level `level` ("  " per level): objects and arrays put each
// member on its own line, "{}" and "[]" when empty; doubles as appendShortestDouble (NaN and
// infinities as null). No line feed after the last character.
std::string renderOrderedJSON(const OrderedJSONValue& value, int level = 0);
// Appends the rendering to `out` (the same text as renderOrderedJSON).
void renderOrderedJSON(std::string& out, const OrderedJSONValue& value, int level);

// The text escaped for a JSON string literal, without quotes (see appendEscapedJSON).
std::string escapeJSONString(std::string_view text);

}  // namespace vorenta
