#pragma once
// Media time as a rational value (value / timescale), the form in which ranges of media files are
// exchanged. The run and the audio layer use timescale 600, so conversions from seconds round to
// the nearest 1/600 s exactly as the media framework did.
#include <cmath>
#include <cstdint>
#include <climits>

namespace vorenta {

inline constexpr int32_t kMediaTimescale = 600;

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = kMediaTimescale;

    // Nearest representable time to `s` seconds at `scale` (half away from zero).
    static MediaTime fromSeconds(double s, int32_t scale = kMediaTimescale) {
        return MediaTime{static_cast<int64_t>(std::llround(s * scale)), scale};
    }
    double seconds() const { return timescale == 0 ? 0.0 : static_cast<double>(value) / timescale; }

    friend bool operator==(const MediaTime& a, const MediaTime& b) {
        return static_cast<__int128>(a.value) * b.timescale ==
               static_cast<__int128>(b.value) * a.timescale;
    }
    friend bool operator<(const MediaTime& a, const MediaTime& b) {
        return static_cast<__int128>(a.value) * b.timescale <
               static_cast<__int128>(b.value) * a.timescale;
    }
};

// A time range: a start and a duration.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    static MediaTimeRange fromSeconds(double startSeconds, double durationSeconds,
                                      int32_t scale = kMediaTimescale) {
        return {MediaTime::fromSeconds(startSeconds, scale),
                MediaTime::fromSeconds(durationSeconds, scale)};
    }
    double startSeconds() const { return start.seconds(); }
    double durationSeconds() const { return duration.seconds(); }
    // The end on the time grid first, then in seconds: adding the two in floating point can land
    // one step short (440/600 + 22/600 gives 0.7699999999999999, not 462/600 = 0.77).
    double endSeconds() const { return end().seconds(); }
    MediaTime end() const {
        if (start.timescale == duration.timescale)
            return MediaTime{start.value + duration.value, start.timescale};
        const auto scale = static_cast<int64_t>(start.timescale) * duration.timescale;
        if (scale == 0 || scale > INT32_MAX) return MediaTime::fromSeconds(start.seconds() + duration.seconds());
        return MediaTime{start.value * duration.timescale + duration.value * start.timescale,
                         static_cast<int32_t>(scale)};
    }
    bool isEmpty() const { return duration.value <= 0; }

    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b) {
        return a.start == b.start && a.duration == b.duration;
    }
};

}  // namespace vorenta
