/*
 * Covers the popover that edits a row's time range over a waveform. initialPopoverWindow sizes the
 * visible span, and RangeEditor maps pixels to time within that window, keeps the selection's
 * minimum length and widens the window up to the file's duration. applyTimeRange writes the result
 * and moves touching neighbours. WaveformPopoverController opens on a row, plays audio under its
 * own session id in the shared PlaybackSessions, and confirms, cancels or navigates to a
 * neighbour, guarding navigation until the new popover reports its selection.
 */
#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/RangeEditor.h"
#include "editor/WaveformPopover.h"

namespace vorenta::editor {
namespace {

using test::row;
using Handle = RangeEditor::Handle;

// The margin is 2 s for rows under 4 s and otherwise half the length, rounded half away from zero.
// A 5 s row gets 3 s: 10 - 3 = 7 and 15 + 3 = 18. The window start is clamped at 0.
TEST(PopoverWindowTest, MarginGrowsWithTheRow) {
    const struct {
        double start, end;
        TimeRange window;
    } cases[] = {
        {10, 12, {8, 14}},                           // short row: 2 s each side
        {1, 9, {0, 13}},                             // margin 4, clamped at the file start
        {10, 13.99, {8, 15.99}}, {10, 14, {8, 16}},  // 4 s: half the length
        {10, 15, {7, 18}},                           // 2.5 rounds away from zero
        {20, 26.8, {17, 29.8}},                      // 3.4 rounds to 3
    };
    for (const auto& c : cases) {
        const TimeRange w = initialPopoverWindow(c.start, c.end);
        EXPECT_DOUBLE_EQ(w.start, c.window.start) << c.start << "–" << c.end;
        EXPECT_DOUBLE_EQ(w.end, c.window.end) << c.start << "–" << c.end;
    }
}

TEST(RangeEditorTest, SelectionStartsClampedToTheWindow) {
    // The last argument is the file duration. The selection is clamped to the window, and a
    // reversed start and end are swapped.
    EXPECT_EQ(RangeEditor({8, 14}, 10, 12, 60).selection(), (TimeRange{10, 12}));
    EXPECT_EQ(RangeEditor({8, 14}, 5, 20, 60).selection(), (TimeRange{8, 14}));
    EXPECT_EQ(RangeEditor({8, 14}, 12, 10, 60).selection(), (TimeRange{10, 12}));
}

TEST(RangeEditorTest, HandlesKeepTheMinimumSelectionAndTheWindow) {
    // Pixels map linearly onto the window, so x = 250 gives 8 + 2.5 = 10.5 s.
    const double width = 600;  // 100 points per second over 8–14
    const struct {
        const char* name;
        Handle handle;
        double x;
        TimeRange selection;
        TimeRange played;  // at drag end
    } cases[] = {
        {"start onto the end handle", Handle::start, 400, {11.95, 12}, {11.95, 12}},
        {"start past the end handle", Handle::start, 590, {11.95, 12}, {11.95, 12}},
        {"start left of the window", Handle::start, -50, {8, 12}, {8, 9}},
        {"start inside", Handle::start, 250, {10.5, 12}, {10.5, 11.5}},
        {"end onto the start handle", Handle::end, 150, {10, 10.05}, {10, 10.05}},
        {"end right of the window", Handle::end, 900, {10, 14}, {13, 14}},
        {"end shortened below a second", Handle::end, 250, {10, 10.5}, {10, 10.5}},
    };
    for (const auto& c : cases) {
        RangeEditor editor({8, 14}, 10, 12, 60);
        // The first call begins the drag and returns true so the caller can stop playback. Later
        // moves return false.
        EXPECT_TRUE(editor.dragHandle(c.handle, c.x / 2, width)) << c.name;  // begins: stop
        EXPECT_FALSE(editor.dragHandle(c.handle, c.x, width)) << c.name;
        EXPECT_TRUE(editor.isDragging());
        EXPECT_NEAR(editor.selection().start, c.selection.start, 1e-9) << c.name;
        EXPECT_NEAR(editor.selection().end, c.selection.end, 1e-9) << c.name;
        const TimeRange played = editor.endDrag(c.handle);
        EXPECT_FALSE(editor.isDragging());
        EXPECT_NEAR(played.start, c.played.start, 1e-9) << c.name;
        EXPECT_NEAR(played.end, c.played.end, 1e-9) << c.name;
    }
    RangeEditor flat({8, 14}, 10, 12, 60);
    // With width 0, timeAt falls back to the window start. xAt(11) is (11 - 8) × 100 = 300.
    EXPECT_DOUBLE_EQ(flat.timeAt(300, 0), 8);
    EXPECT_DOUBLE_EQ(flat.xAt(11, width), 300);
}

TEST(RangeEditorTest, WideningStopsAtTheFileEnds) {
    // Each expansion moves an edge by 1 s in these cases. Left goes from 1 to 0, and right goes 13
    // → 14 → 14.5, clamped at the duration. The selection is never moved.
    RangeEditor editor({1, 13}, 3, 9, 14.5);
    EXPECT_TRUE(editor.canExpandLeft());
    EXPECT_TRUE(editor.expandLeft());
    EXPECT_FALSE(editor.canExpandLeft());  // at the file start
    EXPECT_FALSE(editor.expandLeft());
    EXPECT_TRUE(editor.expandRight());
    EXPECT_TRUE(editor.expandRight());  // 15 would pass the end
    EXPECT_EQ(editor.window(), (TimeRange{0, 14.5}));
    EXPECT_FALSE(editor.canExpandRight());
    EXPECT_FALSE(editor.expandRight());
    EXPECT_EQ(editor.selection(), (TimeRange{3, 9}));

    // With no known duration the right edge grows without limit. Once the duration is set to the
    // window's end, it can no longer expand.
    RangeEditor unknown({0, 3}, 1, 2, std::nullopt);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(unknown.expandRight());
    EXPECT_EQ(unknown.window(), (TimeRange{0, 6}));
    unknown.setFileDuration(6.0);
    EXPECT_FALSE(unknown.canExpandRight());
}

// A neighbour's boundary moves only when it touched the edited row. A gap of 0.1 s on either side
// leaves that neighbour alone.
TEST(ApplyTimeRangeTest, MovesOnlyBoundariesThatTouched) {
    const struct {
        const char* name;
        double previousEnd, nextStart;
        double expectedPreviousEnd, expectedNextStart;
    } cases[] = {
        {"both touched", 5, 10, 4.5, 11},
        {"gaps on both sides", 4.9, 10.1, 4.9, 10.1},
    };
    for (const auto& c : cases) {
        std::vector<SpeakerSegment> rows = {row(0, c.previousEnd, "a"), row(5, 10, "b"),
                                            row(c.nextStart, 12, "c")};
        const auto before = rows;
        EXPECT_TRUE(applyTimeRange(rows, 1, 4.5, 11)) << c.name;
        EXPECT_EQ(rows[0].endTime, c.expectedPreviousEnd) << c.name;
        EXPECT_EQ(rows[2].startTime, c.expectedNextStart) << c.name;
        EXPECT_EQ(rows[1].startTime, 4.5);
        EXPECT_EQ(rows[1].endTime, 11);
        // The expected changes are undone so the final comparison proves nothing else was touched.
        rows[1].startTime = before[1].startTime;
        rows[1].endTime = before[1].endTime;
        rows[0].endTime = before[0].endTime;
        rows[2].startTime = before[2].startTime;
        EXPECT_EQ(rows, before) << c.name << ": nothing else changes";
    }
    std::vector<SpeakerSegment> one = {row(0, 1, "a")};
    // Row index 1 does not exist in a one-row list, so nothing is applied.
    EXPECT_FALSE(applyTimeRange(one, 1, 0, 2));
}

// The controller keeps a reference to the fixture's playback. The three rows are back to back:
// 0–2, 2–5 and 5–9.
class PopoverControllerTest : public ::testing::Test {
protected:
    PlaybackSessions playback;
    WaveformPopoverController popover{playback};
    std::vector<SpeakerSegment> rows = {row(0, 2, "a"), row(2, 5, "b"), row(5, 9, "c")};
};

TEST_F(PopoverControllerTest, OpensOnlyOnARowWithAudio) {
    // The popover is refused when the fourth argument is true, when the row is out of range, and
    // when the last argument is false.
    EXPECT_FALSE(popover.open(rows, 0, ColumnKind::startTime, true, true));
    EXPECT_FALSE(popover.open(rows, 3, ColumnKind::startTime, false, true));
    EXPECT_FALSE(popover.open(rows, 0, ColumnKind::startTime, false, false));
    EXPECT_FALSE(popover.isActive());

    const auto first = popover.open(rows, 0, ColumnKind::body, false, true);
    ASSERT_TRUE(first);
    // Opening from the body column anchors on startTime. Row 0–2 gets a 2 s margin, and its start
    // is clamped from -2 to 0.
    EXPECT_EQ(first->anchor, ColumnKind::startTime);
    EXPECT_FALSE(first->canMoveUp);
    EXPECT_TRUE(first->canMoveDown);
    EXPECT_EQ(first->window, (TimeRange{0, 4}));
    const auto last = popover.open(rows, 2, ColumnKind::endTime, false, true);
    ASSERT_TRUE(last);
    // Each open gets a new session id and becomes the active popover.
    EXPECT_NE(last->sessionID, first->sessionID);
    EXPECT_EQ(popover.activeSession(), last->sessionID);
    EXPECT_TRUE(last->canMoveUp);
    EXPECT_FALSE(last->canMoveDown);
    EXPECT_EQ(popover.currentSelection(), (TimeRange{5, 9}));
}

TEST_F(PopoverControllerTest, HandleDragStopsThePopoversOwnPlayback) {
    const auto opened = popover.open(rows, 1, ColumnKind::startTime, false, true);
    ASSERT_TRUE(opened);
    // An empty range starts no playback.
    EXPECT_FALSE(popover.play(3, 3));  // an empty range plays nothing
    EXPECT_TRUE(popover.play(2, 5));
    EXPECT_EQ(playback.activeSession(), opened->sessionID);

    RangeEditor editor(opened->window, opened->initialStart, opened->initialEnd, 60);
    ASSERT_TRUE(editor.dragHandle(Handle::start, 10, 300));  // the drag begins: stop
    // This stops playback only while the active session is the popover's own.
    EXPECT_TRUE(popover.stopOwnPlayback());
    EXPECT_FALSE(playback.activeSession());

    // Playback started elsewhere (the context menu) is not the popover's to stop.
    EXPECT_TRUE(playback.play("menu", 0, 2));
    EXPECT_FALSE(popover.stopOwnPlayback());
    EXPECT_EQ(playback.activeSession(), "menu");
    // cancel closes the popover and leaves no active playback, even though the menu's session was
    // the one playing.
    popover.cancel();
    EXPECT_FALSE(playback.activeSession());
    EXPECT_FALSE(popover.isActive());
}

TEST_F(PopoverControllerTest, ConfirmWritesTheRangeAndCloses) {
    ASSERT_TRUE(popover.open(rows, 1, ColumnKind::startTime, false, true));
    popover.play(2, 5);
    // Row 0 ended at 2 and row 2 started at 5, so both touched and follow the new range.
    // Confirming also closes the popover and stops its playback.
    EXPECT_TRUE(popover.confirm(rows, 1.5, 6));
    EXPECT_EQ(rows[0].endTime, 1.5);
    EXPECT_EQ(rows[1].startTime, 1.5);
    EXPECT_EQ(rows[1].endTime, 6);
    EXPECT_EQ(rows[2].startTime, 6);
    EXPECT_FALSE(popover.isActive());
    EXPECT_FALSE(playback.activeSession());
}

TEST_F(PopoverControllerTest, NavigationSavesTheRangeAndMovesToTheNeighbour) {
    const auto opened = popover.open(rows, 0, ColumnKind::endTime, false, true);
    ASSERT_TRUE(opened);

    // Before the editor has shown its selection the keys do nothing, not even save.
    EXPECT_FALSE(popover.arrowKeysNavigate());
    EXPECT_FALSE(popover.navigate(rows, true, 0, 1.8));
    EXPECT_EQ(rows[0].endTime, 2);

    EXPECT_FALSE(popover.recordSelection("another popover", 0, 1.9));
    EXPECT_FALSE(popover.arrowKeysNavigate());
    EXPECT_TRUE(popover.recordSelection(opened->sessionID, 0, 1.9));
    EXPECT_TRUE(popover.arrowKeysNavigate());
    // Up from the first row: saved, and the popover stays.
    EXPECT_FALSE(popover.navigate(rows, false, 0, 1.8));
    EXPECT_EQ(rows[0].endTime, 1.8);
    EXPECT_EQ(rows[1].startTime, 1.8);
    EXPECT_TRUE(popover.isActive());

    popover.play(0, 1.8);
    // Moving down saves the range, keeps the anchor, closes the popover, stops playback and raises
    // the navigating guard.
    const auto step = popover.navigate(rows, true, 0, 1.7);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->targetRow, 1u);
    EXPECT_EQ(step->anchor, ColumnKind::endTime);
    EXPECT_EQ(rows[1].startTime, 1.7);
    EXPECT_TRUE(popover.isNavigating());
    EXPECT_FALSE(popover.isActive());
    EXPECT_FALSE(playback.activeSession());

    // The old popover's close notice arrives late: the navigation goes on.
    EXPECT_FALSE(popover.closed(opened->sessionID));
    EXPECT_TRUE(popover.isNavigating());

    const auto next = popover.open(rows, step->targetRow, step->anchor, false, true);
    ASSERT_TRUE(next);
    // The new popover opens from the row values already saved by navigate.
    EXPECT_EQ(next->initialStart, 1.7);
    // Until the new popover reports, further presses are ignored.
    EXPECT_FALSE(popover.navigate(rows, true, 1.7, 5));
    // A late report from the old popover does not count as the new one showing.
    EXPECT_FALSE(popover.recordSelection(opened->sessionID, 0, 1.7));
    EXPECT_TRUE(popover.isNavigating());
    // Only a report from the newly opened session clears the guard.
    popover.recordSelection(next->sessionID, 1.7, 5);
    EXPECT_FALSE(popover.isNavigating());

    // Closing the current session returns true and leaves no active popover.
    EXPECT_TRUE(popover.closed(next->sessionID));
    EXPECT_FALSE(popover.isActive());
}

TEST_F(PopoverControllerTest, AbandonedNavigationClearsTheGuard) {
    const auto opened = popover.open(rows, 1, ColumnKind::startTime, false, true);
    ASSERT_TRUE(opened);
    popover.recordSelection(opened->sessionID, 2, 5);
    ASSERT_TRUE(popover.navigate(rows, true, 2, 5));
    // Abandoning clears the guard, so the arrow keys are not stuck waiting for a popover that
    // never reports.
    popover.navigationAbandoned();  // the timeout fired
    EXPECT_FALSE(popover.isNavigating());
}

}  // namespace
}  // namespace vorenta::editor
