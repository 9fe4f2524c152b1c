#pragma once
// The waveform range editor without its drawing: the visible window, the selection between two
// handles, widening the window a second at a time, and the ranges played when a drag ends.
// Times are seconds of the audio file; x positions are points from the left edge of the waveform
// area.
#include <optional>

namespace vorenta::editor {

struct TimeRange {
    double start = 0;
    double end = 0;
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// The window shown around a row from `start` to `end`: a margin of half the row's length (whole
// seconds, half away from zero) on each side for rows of 4 s or more, 2 s below that; never
// before the file's start.
TimeRange initialPopoverWindow(double start, double end);

class RangeEditor {
public:
    enum class Handle { start, end };
    static constexpr double kMinSelectionDuration = 0.05;
    static constexpr int kBucketCount = 240;  // peaks loaded per window

    // The selection starts as [min, max] of the row's times clamped to the window. An unknown
    // file duration leaves widening to the right open.
    RangeEditor(TimeRange window, double initialStart, double initialEnd,
                std::optional<double> fileDuration);

    TimeRange window() const { return window_; }
    TimeRange selection() const { return selection_; }
    bool isDragging() const { return dragging_; }
    bool canExpandLeft() const;
    bool canExpandRight() const;

    // The file duration arrived (or stayed unknown).
    void setFileDuration(std::optional<double> seconds) { fileDuration_ = seconds; }

    // One second more on the left (not before 0) or right (not past the file's end when known).
    // True when the window changed, so its peaks must be reloaded; the selection stays.
    bool expandLeft();
    bool expandRight();

    // The time at x in an area `width` wide (x clamped to the area; the window's start when the
    // area has no width).
    double timeAt(double x, double width) const;
    // x of time t in an area `width` wide.
    double xAt(double t, double width) const;

    // A handle moved to x. The start handle stays within the window's start and
    // kMinSelectionDuration before the end handle; the end handle likewise. True on the first
    // change of a drag: the caller stops playback then, so a drag never plays over itself.
    bool dragHandle(Handle handle, double x, double width);

    // The drag ended: the range to play so the user hears the moved edge — the first second
    // after a new start, or the last second before a new end (the whole selection when shorter).
    TimeRange endDrag(Handle handle);

private:
    TimeRange window_;
    TimeRange selection_;
    std::optional<double> fileDuration_;
    bool dragging_ = false;
};

}  // namespace vorenta::editor
