#include "editor/TableTime.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vorenta::editor {

std::string formatTableTime(double seconds) {
    double hundredths = std::round(seconds * 100.0);  // std::round rounds half away from zero
    if (!std::isfinite(hundredths)) hundredths = std::isnan(hundredths) ? 0.0 : hundredths;
    // Far beyond any recording; keeps the conversion below defined.
    const double limit = static_cast<double>(std::numeric_limits<long long>::max() / 2);
    if (hundredths > limit) hundredths = limit;
    if (hundredths < -limit) hundredths = -limit;
    long long c = static_cast<long long>(hundredths);
    const bool negative = c < 0;
    if (negative) c = -c;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%02lld", negative ? "-" : "",
                  c / 360000, (c % 360000) / 6000, (c % 6000) / 100, c % 100);
    return buffer;
}

}  // namespace vorenta::editor
