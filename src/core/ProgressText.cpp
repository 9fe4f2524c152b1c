#include "core/ProgressText.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace vorenta {

int roundedPercent(double fraction) {
    if (!(fraction > 0)) return 0;  // also NaN
    if (fraction >= 1) return 100;
    // std::round rounds halves away from zero, unlike the printf family (ties to even).
    return static_cast<int>(std::round(fraction * 100.0));
}

std::string formatPercent(double fraction) {
    return std::to_string(roundedPercent(fraction)) + "%";
}

std::string formatRemainingTime(double seconds) {
    // Clamp before converting: a double beyond the integer range has no defined conversion.
    constexpr double kLongest = 1e12;
    const long long s = std::isfinite(seconds) && seconds > 0
                            ? static_cast<long long>(std::trunc(std::min(seconds, kLongest)))
                            : 0;
    char buf[48];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "残り %02lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "残り %lld:%02lld:%02lld", s / 3600, (s % 3600) / 60,
                      s % 60);
    return buf;
}

ProgressStage splitProgressText(const std::string& text) {
    // The run writes "<stage> (チャンク<i>/<n>)" or "<stage> (チャンク<i>/<n>, <more>)" and
    // nothing after the closing parenthesis.
    static const std::regex counter(R"(^(.*?) \(チャンク([0-9]{1,9})/([0-9]{1,9})(, [^)]*)?\)$)");
    std::smatch m;
    if (!std::regex_match(text, m, counter)) return {text, std::nullopt, std::nullopt};
    return {m[1].str(), std::stoi(m[2].str()), std::stoi(m[3].str())};
}

}  // namespace vorenta
