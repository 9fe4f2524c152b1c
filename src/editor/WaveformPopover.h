#pragma once
// The table's side of the waveform popover: opening it on a row, the playback it starts and
// stops, confirming a range into the rows, and carrying the selection to the previous or next
// row. One popover at a time; owner thread only. The caller shows and closes the actual popover
// and schedules the navigation timeout; this object says when and on which row.
#include <optional>
#include <string>
#include <vector>

#include "editor/PlaybackSessions.h"
#include "editor/RangeEditor.h"
#include "editor/TableEditing.h"
#include "model/SpeakerSegment.h"

namespace vorenta::editor {

// Sets a row's range to [s, e]. A previous row that ended exactly at the old start, and a next
// row that started exactly at the old end, follow the moved boundary; neighbours that did not
// touch are left alone. Nothing else changes. False for a row outside the list.
bool applyTimeRange(std::vector<SpeakerSegment>& rows, size_t row, double s, double e);

// What the opened popover shows.
struct PopoverOpening {
    size_t row = 0;
    ColumnKind anchor = ColumnKind::startTime;  // the cell it hangs from
    std::string sessionID;                      // tags this popover's playback
    TimeRange window;                           // initial visible window
    double initialStart = 0, initialEnd = 0;    // initial selection
    bool canMoveUp = false, canMoveDown = false;
};

// Where a navigation goes once the old popover is closed.
struct NavigationStep {
    size_t targetRow = 0;
    ColumnKind anchor = ColumnKind::startTime;  // end-time cell when the last one was, else start
};

class WaveformPopoverController {
public:
    explicit WaveformPopoverController(PlaybackSessions& playback) : playback_(playback) {}

    // Opens on `row` with the cell `anchor` (non-time anchors count as the start cell). Absent
    // when the table is locked, the row is outside the list, or there is no audio. Any popover
    // open before is closed and its playback stopped.
    std::optional<PopoverOpening> open(const std::vector<SpeakerSegment>& rows, size_t row,
                                       ColumnKind anchor, bool isLocked, bool hasAudio);

    bool isActive() const { return active_.has_value(); }
    const std::optional<std::string>& activeSession() const { return active_; }
    std::optional<size_t> currentRow() const { return row_; }
    TimeRange currentSelection() const { return selection_; }
    bool isNavigating() const { return navigating_; }
    bool isContentReady() const { return contentReady_; }
    // The arrow keys move the popover only once it has reported its first selection.
    bool arrowKeysNavigate() const { return active_ && contentReady_; }

    // Play requests of the editor are tagged with the popover's own session, so the stop sent at
    // the start of a handle drag silences them too.
    bool play(double start, double end);
    // The editor's stop: only playback of this popover.
    bool stopOwnPlayback();

    // The editor of popover `session` reported its selection. The first report means the
    // popover is showing, which ends a navigation in progress. Reports from any popover but the
    // active one (a closed popover's late callback) are ignored: false.
    bool recordSelection(const std::string& session, double s, double e);

    // OK: the range goes into the current row; playback stops; the popover closes. False when
    // there is no current row.
    bool confirm(std::vector<SpeakerSegment>& rows, double s, double e);
    // Cancel: playback stops; the popover closes.
    void cancel();

    // Up/Down: saves [s, e] into the current row, then, when the neighbour exists, closes this
    // popover (stopping its playback) and returns the row to open next. Ignored (absent, nothing
    // saved) during a navigation, before the first selection report, or without a current row;
    // at the first or last row the range is saved and the popover stays (absent).
    std::optional<NavigationStep> navigate(std::vector<SpeakerSegment>& rows, bool down, double s,
                                           double e);
    // The navigation safety timeout fired, or the target cell could not be found.
    void navigationAbandoned() { navigating_ = false; }

    // The popover tagged `session` closed (an outside click, or the caller closed it). Ignored
    // for any popover but the active one — a late notice from a popover replaced by navigation
    // must not end that navigation. True when the table should reload.
    bool closed(const std::string& session);

private:
    void closeActive();

    PlaybackSessions& playback_;
    std::optional<std::string> active_;
    std::optional<size_t> row_;
    ColumnKind anchor_ = ColumnKind::startTime;
    TimeRange selection_;
    bool navigating_ = false;
    bool contentReady_ = false;
};

}  // namespace vorenta::editor
