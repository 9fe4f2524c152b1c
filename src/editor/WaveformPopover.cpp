/*
 * Tracks the one waveform popover the table may have open: its session tag, row, anchor cell,
 * latest selection and whether its first selection report has arrived. open starts a session,
 * recordSelection marks it as showing, and confirm, cancel or closed end it through closeActive.
 * navigate ends the session without closeActive, so the navigation flag outlives it. Every range
 * that is saved goes through applyTimeRange.
 */
#include "editor/WaveformPopover.h"

#include <algorithm>

#include "platform/Uuid.h"

namespace vorenta::editor {

bool applyTimeRange(std::vector<SpeakerSegment>& rows, size_t row, double s, double e) {
    if (row >= rows.size()) return false;
    // The old bounds are read before anything moves, because both neighbour tests compare against
    // them.
    const double oldStart = rows[row].startTime, oldEnd = rows[row].endTime;
    // Exact equality on purpose: only boundaries that were shared move together.
    if (row > 0 && rows[row - 1].endTime == oldStart) rows[row - 1].endTime = s;
    if (row + 1 < rows.size() && rows[row + 1].startTime == oldEnd) rows[row + 1].startTime = e;
    rows[row].startTime = s;
    rows[row].endTime = e;
    return true;
}

std::optional<PopoverOpening> WaveformPopoverController::open(
    const std::vector<SpeakerSegment>& rows, size_t row, ColumnKind anchor, bool isLocked,
    bool hasAudio) {
    if (isLocked || row >= rows.size() || !hasAudio) return std::nullopt;
    if (active_) closeActive();
    const SpeakerSegment& r = rows[row];
    PopoverOpening o;
    o.row = row;
    o.anchor = anchor == ColumnKind::endTime ? ColumnKind::endTime : ColumnKind::startTime;
    o.sessionID = makeUuid();
    o.window = initialPopoverWindow(r.startTime, r.endTime);
    // The initial selection is put in order, while selection_ keeps the row's bounds exactly as
    // stored.
    o.initialStart = std::min(r.startTime, r.endTime);
    o.initialEnd = std::max(r.startTime, r.endTime);
    o.canMoveUp = row != 0;
    o.canMoveDown = row + 1 < rows.size();

    active_ = o.sessionID;
    row_ = row;
    anchor_ = o.anchor;
    selection_ = {r.startTime, r.endTime};
    // navigating_ is left unchanged here, so a navigation that led to this open stays in progress
    // until this popover's first selection report.
    contentReady_ = false;
    return o;
}

bool WaveformPopoverController::play(double start, double end) {
    if (!active_) return false;
    return playback_.play(*active_, start, end);
}

bool WaveformPopoverController::stopOwnPlayback() {
    return active_ ? playback_.stop(*active_) : false;
}

bool WaveformPopoverController::recordSelection(const std::string& session, double s, double e) {
    if (active_ != session) return false;
    selection_ = {s, e};
    if (!contentReady_) {
        contentReady_ = true;
        navigating_ = false;
    }
    return true;
}

bool WaveformPopoverController::confirm(std::vector<SpeakerSegment>& rows, double s, double e) {
    if (!row_) return false;
    applyTimeRange(rows, *row_, s, e);
    closeActive();
    return true;
}

void WaveformPopoverController::cancel() {
    closeActive();
}

std::optional<NavigationStep> WaveformPopoverController::navigate(std::vector<SpeakerSegment>& rows,
                                                                  bool down, double s, double e) {
    if (navigating_ || !contentReady_ || !row_) return std::nullopt;
    applyTimeRange(rows, *row_, s, e);
    const size_t row = *row_;
    // The range has already been saved, so at the first or last row the edit is kept and the
    // popover stays open.
    if (down ? row + 1 >= rows.size() : row == 0) return std::nullopt;
    navigating_ = true;
    // Closed by the navigation itself: its close notice will find another (or no) active
    // popover and leave the navigation running.
    playback_.stop();
    // Only the session is dropped, not closeActive, so navigating_ stays true across the caller's
    // next open until a first report or navigationAbandoned clears it.
    active_.reset();
    return NavigationStep{down ? row + 1 : row - 1, anchor_};
}

bool WaveformPopoverController::closed(const std::string& session) {
    if (active_ != session) return false;
    closeActive();
    return true;
}

void WaveformPopoverController::closeActive() {
    playback_.stop();
    active_.reset();
    // row_, anchor_, selection_ and contentReady_ keep their last values; the next open resets
    // them.
    navigating_ = false;
}

}  // namespace vorenta::editor
