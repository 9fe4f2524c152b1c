/*
 * Holds the range popover's state without drawing: a window, a selection and a drag flag. The
 * constructor clamps the selection into the window, and the expand calls widen the window by one
 * second. timeAt and xAt map points to seconds linearly. dragHandle keeps the handles
 * kMinSelectionDuration apart, and endDrag clears the flag and returns the edge range to play.
 */
#include "editor/RangeEditor.h"

#include <algorithm>
#include <cmath>

namespace vorenta::editor {

TimeRange initialPopoverWindow(double start, double end) {
    const double d = end - start;
    // For example, a 5 s row gets a margin of round(2.5) = 3 s on each side, and a 3 s row gets 2
    // s.
    const double margin = d >= 4 ? std::round(d * 0.5) : 2.0;
    return {std::max(0.0, start - margin), end + margin};
}

RangeEditor::RangeEditor(TimeRange window, double initialStart, double initialEnd,
                         std::optional<double> fileDuration)
    : window_(window), fileDuration_(fileDuration) {
    // Written out instead of std::clamp, which is undefined for a window with start > end.
    auto clampToWindow = [&](double t) {
        return std::min(std::max(t, window_.start), window_.end);
    };
    selection_ = {clampToWindow(std::min(initialStart, initialEnd)),
                  clampToWindow(std::max(initialStart, initialEnd))};
}

bool RangeEditor::canExpandLeft() const {
    // The small tolerance treats a start that floating error left just above 0 as already at the
    // file's start.
    return window_.start > 0.0001;
}

bool RangeEditor::canExpandRight() const {
    return !fileDuration_ || *fileDuration_ - 0.0001 > window_.end;
}

bool RangeEditor::expandLeft() {
    if (!canExpandLeft()) return false;
    window_.start = std::max(0.0, window_.start - 1);
    return true;
}

bool RangeEditor::expandRight() {
    if (!canExpandRight()) return false;
    window_.end = fileDuration_ ? std::min(window_.end + 1, *fileDuration_) : window_.end + 1;
    return true;
}

double RangeEditor::timeAt(double x, double width) const {
    if (!(width > 0)) return window_.start;
    x = std::min(std::max(x, 0.0), width);
    // The 0.001 floor avoids dividing by zero for an empty window; xAt below does not clamp, so it
    // may return x outside the area.
    return window_.start + x / width * std::max(window_.end - window_.start, 0.001);
}

double RangeEditor::xAt(double t, double width) const {
    return (t - window_.start) / std::max(window_.end - window_.start, 0.001) * width;
}

bool RangeEditor::dragHandle(Handle handle, double x, double width) {
    // This is true only for the first move after construction or after endDrag.
    const bool began = !dragging_;
    dragging_ = true;
    const double t = timeAt(x, width);
    if (handle == Handle::start)
        selection_.start =
            std::min(std::max(t, window_.start), selection_.end - kMinSelectionDuration);
    else
        selection_.end =
            std::max(std::min(t, window_.end), selection_.start + kMinSelectionDuration);
    return began;
}

TimeRange RangeEditor::endDrag(Handle handle) {
    dragging_ = false;
    if (handle == Handle::start)
        return {selection_.start, std::min(selection_.end, selection_.start + 1)};
    return {std::max(selection_.start, selection_.end - 1), selection_.end};
}

}  // namespace vorenta::editor
