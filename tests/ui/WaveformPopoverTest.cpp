// The waveform popover: the window it opens on, the peaks it loads, its handles, widening,
// OK / キャンセル, automatic playback, and moving to the neighbouring rows with the range saved
// on the way.
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "TableTestSupport.h"
#include "editor/TableTime.h"
#include "playback/RangePlayer.h"
#include "table/TranscriptTableModel.h"
#include "table/TranscriptTableView.h"
#include "waveform/WaveformArea.h"
#include "waveform/WaveformPopup.h"

using namespace vorenta;
using editor::ColumnKind;
using test::row;
using Handle = editor::RangeEditor::Handle;

namespace {

// 0–10, 10–12, 12–20 touch; 21–29 stands alone; 26–27.5 sits near the end of the 30 s audio.
std::vector<SpeakerSegment> timedRows() {
    // Rows 0–2 share edges, so moving row 1's edges also moves its neighbours. Row 4 starts inside
    // row 3 (26 < 29).
    return {row(0, 10, "a", "一"), row(10, 12, "b", "二"), row(12, 20, "a", "三"),
            row(21, 29, "b", "四"), row(26, 27.5, "a", "五")};
}

// Sends a synthetic left-button event at mid-height, delivered synchronously. Press and move
// report the button held; release reports none.
void mouse(QWidget* w, QEvent::Type type, double x) {
    const QPointF at(x, w->height() / 2.0);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Drags `handle` of the popup's waveform to x (pixels; may lie outside the area).
void drag(ui::WaveformPopup* popup, Handle handle, double x) {
    // The press lands on the handle's current x so it grabs that handle. The halfway move and the
    // final move carry it, and the release ends the drag at x, even beyond the area's edge.
    ui::WaveformArea* area = popup->area();
    mouse(area, QEvent::MouseButtonPress, area->handleX(handle));
    mouse(area, QEvent::MouseMove, (area->handleX(handle) + x) / 2);
    mouse(area, QEvent::MouseMove, x);
    mouse(area, QEvent::MouseButtonRelease, x);
}

// Maps seconds to pixels through the range editor, over the area's current width, so the result
// depends on the popup's current window.
double xOf(ui::WaveformPopup* popup, double t) {
    return popup->rangeEditor()->xAt(t, popup->area()->width());
}

// A tolerance of 1e-6 for times that pass through the popover controller.
bool near(double a, double b) {
    return std::abs(a - b) < 1e-6;
}

}  // namespace

class WaveformPopoverTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensOnTheWindowAroundTheRow_data();
    void opensOnTheWindowAroundTheRow();
    void handlesStayInsideTheWindowAndApart_data();
    void handlesStayInsideTheWindowAndApart();
    void wideningStopsAtTheAudio();
    void okWritesTheRangeAndTouchingNeighbours();
    void cancelAndOutsideCloseLeaveTheRows();
    void navigationSavesOnTheWay();
    void upOnTheFirstRowSavesAndStays();
    void autoPlayPlaysTheSelectionOnceLoaded();
    void noAudioNoPopover();
    void clickOnATimeCellOpensThePopover();

private:
    // An editor over timedRows with the popover open on `r` and its waveform loaded.
    std::unique_ptr<test::EditorFixture> openOn(size_t r,
                                                ColumnKind anchor = ColumnKind::startTime);

    // Created once in initTestCase and shared by every test, so the 30 s file is made only once.
    std::unique_ptr<test::Sandbox> box_;
    std::filesystem::path audio_;  // 30 s: silent to 15 s, loud after
};

void WaveformPopoverTest::initTestCase() {
    box_ = std::make_unique<test::Sandbox>();
    audio_ = test::halfSilentTone(box_->root(), 30);
}

// Each call builds a fresh fixture. The wait allows up to 10 s for the peaks to load, and its
// result is ignored: a popup that is missing or not loaded is caught by the caller's own check.
std::unique_ptr<test::EditorFixture> WaveformPopoverTest::openOn(size_t r, ColumnKind anchor) {
    auto f = std::make_unique<test::EditorFixture>(timedRows());
    f->widget->setAudioFile(audio_);
    f->widget->show();
    f->widget->openPopover(r, anchor);
    // Callers check isLoaded(); this only waits for it.
    if (f->widget->popup())
        static_cast<void>(QTest::qWaitFor([&] { return f->widget->popup()->isLoaded(); }, 10000));
    return f;
}

// Worked windows: row 2 (12–20) gets a 4 s margin each side, giving 8–24. Row 0 (0–10) would start
// at −5 and is clamped to 0. Rows 1 and 4 get 2 s margins, giving 8–14 and 24–29.5. Up is disabled
// on the first row and down on the last.
void WaveformPopoverTest::opensOnTheWindowAroundTheRow_data() {
    QTest::addColumn<int>("rowIndex");
    QTest::addColumn<double>("windowStart");
    QTest::addColumn<double>("windowEnd");
    QTest::addColumn<bool>("canUp");
    QTest::addColumn<bool>("canDown");

    QTest::newRow("long row, clamped at 0") << 0 << 0.0 << 15.0 << false << true;
    QTest::newRow("short row") << 1 << 8.0 << 14.0 << true << true;
    QTest::newRow("margin of half the length") << 2 << 8.0 << 24.0 << true << true;
    QTest::newRow("last row") << 4 << 24.0 << 29.5 << true << false;
}

void WaveformPopoverTest::opensOnTheWindowAroundTheRow() {
    QFETCH(int, rowIndex);
    QFETCH(double, windowStart);
    QFETCH(double, windowEnd);
    QFETCH(bool, canUp);
    QFETCH(bool, canDown);
    auto f = openOn(size_t(rowIndex));
    QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
    ui::WaveformPopup* popup = f->widget->popup();
    QVERIFY(popup && popup->isLoaded());
    const auto* editor = popup->rangeEditor();
    QCOMPARE(editor->window(), (editor::TimeRange{windowStart, windowEnd}));
    const auto& r = f->rows()[size_t(rowIndex)];
    QCOMPARE(editor->selection(), (editor::TimeRange{r.startTime, r.endTime}));
    QCOMPARE(popup->upButton()->isEnabled(), canUp);
    QCOMPARE(popup->downButton()->isEnabled(), canDown);
    // The peaks are those of this window: quiet before 15 s, loud after.
    const auto& peaks = popup->area()->peaks();
    QCOMPARE(peaks.size(), 240);
    const double end = std::min(windowEnd, 30.0);
    for (int i = 0; i < 240; ++i) {
        const double t = windowStart + (i + 0.5) / 240 * (end - windowStart);
        if (t < 14.9) QVERIFY2(peaks[i] < 0.01, qPrintable(QString::number(t)));
        if (t > 15.1) QVERIFY2(peaks[i] > 0.5, qPrintable(QString::number(t)));
    }
    // The time label joins the row's two formatted times with a spaced arrow.
    QCOMPARE(popup->timeText(),
             QString::fromStdString(editor::formatTableTime(r.startTime) + "  →  " +
                                    editor::formatTableTime(r.endTime)));
}

// The handles stay at least 0.05 s apart (11.95 against 12.0) and inside the window 8–14. The
// played range is at most 1 s at the moved edge: 8–9 after the start moves, 13–14 after the end
// moves, and shorter when the selection is shorter.
void WaveformPopoverTest::handlesStayInsideTheWindowAndApart_data() {
    QTest::addColumn<int>("handle");
    QTest::addColumn<double>("toTime");  // where the pointer goes, in seconds of the window
    QTest::addColumn<double>("selStart");
    QTest::addColumn<double>("selEnd");
    QTest::addColumn<double>("playStart");
    QTest::addColumn<double>("playEnd");

    // Row 10–12 in the window 8–14.
    const int s = int(Handle::start), e = int(Handle::end);
    QTest::newRow("start onto the end handle") << s << 12.5 << 11.95 << 12.0 << 11.95 << 12.0;
    QTest::newRow("start past the window") << s << 6.0 << 8.0 << 12.0 << 8.0 << 9.0;
    QTest::newRow("start inside") << s << 11.0 << 11.0 << 12.0 << 11.0 << 12.0;
    QTest::newRow("end onto the start handle") << e << 9.0 << 10.0 << 10.05 << 10.0 << 10.05;
    QTest::newRow("end past the window") << e << 16.0 << 10.0 << 14.0 << 13.0 << 14.0;
}

// Playback starts first, so the test can see that the drag's release starts exactly one new play.
void WaveformPopoverTest::handlesStayInsideTheWindowAndApart() {
    QFETCH(int, handle);
    QFETCH(double, toTime);
    QFETCH(double, selStart);
    QFETCH(double, selEnd);
    QFETCH(double, playStart);
    QFETCH(double, playEnd);
    auto f = openOn(1);
    QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
    ui::WaveformPopup* popup = f->widget->popup();
    // Something of this popover plays; the drag silences it first.
    popup->playButton()->click();
    QTRY_VERIFY(f->output->playing);
    const size_t before = f->output->started.size();
    drag(popup, Handle(handle), xOf(popup, toTime));
    const auto sel = popup->rangeEditor()->selection();
    QVERIFY2(std::abs(sel.start - selStart) < 0.03 && std::abs(sel.end - selEnd) < 0.03,
             qPrintable(QString("%1 %2").arg(sel.start).arg(sel.end)));
    // Releasing plays the moved edge: what the output receives has the expected length.
    QTRY_COMPARE(f->output->started.size(), before + 1);
    // The played length is checked at 8000 frames a second, within 3%. For example, the 1 s of
    // 13–14 should give about 8000 frames, ±240.
    const auto frames = double(f->output->started.back().frames());
    QVERIFY2(std::abs(frames - (playEnd - playStart) * 8000) < 0.03 * 8000,
             qPrintable(QString::number(frames)));
    // The selection is reported to the table: OK would write it.
    QVERIFY(near(f->widget->popoverController().currentSelection().start, sel.start));
    QVERIFY(near(f->widget->popoverController().currentSelection().end, sel.end));
}

// A window that starts at 0 cannot widen to the left.
void WaveformPopoverTest::wideningStopsAtTheAudio() {
    {
        auto f = openOn(0);  // window 0–15: nothing before the start
        QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
        QVERIFY(!f->widget->popup()->widenLeftButton()->isEnabled());
        QVERIFY(f->widget->popup()->widenRightButton()->isEnabled());
    }
    auto f = openOn(4);  // window 24–29.5 of 30 s
    QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
    ui::WaveformPopup* popup = f->widget->popup();
    // The file's duration is known only once it has been probed, so QTRY waits for it.
    QTRY_VERIFY(popup->fileDuration().has_value());
    QVERIFY(std::abs(*popup->fileDuration() - 30.0) < 0.01);
    QVERIFY(popup->widenRightButton()->isEnabled());
    popup->widenRightButton()->click();
    // Widening right from 29.5 stops at the file's 30 s end and then disables the button. Widening
    // left here moves the start from 24 to 23.
    QVERIFY(std::abs(popup->rangeEditor()->window().end - 30.0) < 0.01);
    QVERIFY(!popup->widenRightButton()->isEnabled());
    popup->widenLeftButton()->click();
    QCOMPARE(popup->rangeEditor()->window().start, 23.0);
    // The selection stays; the new peaks replace the old ones.
    QCOMPARE(popup->rangeEditor()->selection(), (editor::TimeRange{26.0, 27.5}));
    // The new window begins at 23 s, in the loud half, so the first new peak is loud.
    QTRY_VERIFY(popup->area()->peaks().size() == 240 && popup->area()->peaks().front() > 0.5);
}

// Row 1 is widened to about 9–13 and committed with Return. The popup closes and playback stops.
// Rows 0 and 2 touched row 1, so their shared edges move with it; row 3, starting at 21, touched
// nothing and keeps its start.
void WaveformPopoverTest::okWritesTheRangeAndTouchingNeighbours() {
    auto f = openOn(1);
    QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
    ui::WaveformPopup* popup = f->widget->popup();
    drag(popup, Handle::start, xOf(popup, 9.0));
    drag(popup, Handle::end, xOf(popup, 13.0));
    const auto sel = popup->rangeEditor()->selection();
    QTest::keyClick(popup, Qt::Key_Return);
    QVERIFY(!f->widget->popup());
    QVERIFY(!f->widget->popoverController().isActive());
    QVERIFY(!f->widget->player()->isPlaying());
    const auto& rows = f->rows();
    QCOMPARE(rows[1].startTime, sel.start);
    QCOMPARE(rows[1].endTime, sel.end);
    QCOMPARE(rows[0].endTime, sel.start);  // ended where row 1 started
    QCOMPARE(rows[2].startTime, sel.end);  // started where row 1 ended
    QCOMPARE(rows[3].startTime, 21.0);
    QCOMPARE(f->widget->model()->index(1, 0).data().toString(),
             QString::fromStdString(editor::formatTableTime(sel.start)));
}

// Cancel, Escape and a plain close are each tried on a fresh fixture. After each, no row time may
// differ from timedRows, and playback must have stopped.
void WaveformPopoverTest::cancelAndOutsideCloseLeaveTheRows() {
    const auto before = timedRows();
    for (int way = 0; way < 3; ++way) {
        auto f = openOn(1);
        QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
        ui::WaveformPopup* popup = f->widget->popup();
        drag(popup, Handle::end, xOf(popup, 13.5));
        if (way == 0) popup->cancelButton()->click();
        if (way == 1) QTest::keyClick(popup, Qt::Key_Escape);
        if (way == 2) popup->close();  // what a click outside does
        QVERIFY(!f->widget->popoverController().isActive());
        QVERIFY(!f->widget->player()->isPlaying());
        for (size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(f->rows()[i].startTime, before[i].startTime);
            QCOMPARE(f->rows()[i].endTime, before[i].endTime);
        }
    }
}

// Down saves row 1's new end before the next popup exists, and row 2's start moves with it. The
// new popup is recognised by a different session string and may need up to 10 s to load.
void WaveformPopoverTest::navigationSavesOnTheWay() {
    auto f = openOn(1, ColumnKind::endTime);
    QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
    ui::WaveformPopup* first = f->widget->popup();
    const std::string firstSession = first->session();
    drag(first, Handle::end, xOf(first, 13.0));
    const double moved = first->rangeEditor()->selection().end;
    QTest::keyClick(first, Qt::Key_Down);
    // Saved into row 1, and row 2, which started where row 1 ended, follows.
    QCOMPARE(f->rows()[1].endTime, moved);
    QCOMPARE(f->rows()[2].startTime, moved);
    QVERIFY(f->widget->popoverController().isNavigating());
    QTRY_VERIFY(f->widget->popup() && f->widget->popup()->session() != firstSession);
    ui::WaveformPopup* second = f->widget->popup();
    const std::string secondSession = second->session();
    QTRY_VERIFY_WITH_TIMEOUT(second->isLoaded(), 10000);
    QCOMPARE(f->widget->popoverController().currentRow(), std::optional<size_t>(2));
    // Row 2 opens on its saved start, the moved edge, and keeps its end of 20. The table's
    // selection follows the popover to row 2.
    QCOMPARE(second->rangeEditor()->selection(), (editor::TimeRange{moved, 20.0}));
    QVERIFY(!f->widget->popoverController().isNavigating());
    QCOMPARE(f->widget->table()->selectedRow(), std::optional<size_t>(2));

    // And back up with the button, saving row 2's new start on the way.
    drag(second, Handle::start, xOf(second, 14.0));
    const double start2 = second->rangeEditor()->selection().start;
    // The up button saves in the same way: row 2's new start is also row 1's end, before the
    // popover moves back to row 1.
    second->upButton()->click();
    QCOMPARE(f->rows()[2].startTime, start2);
    QCOMPARE(f->rows()[1].endTime, start2);
    QTRY_VERIFY(f->widget->popup() && f->widget->popup()->session() != secondSession);
    QCOMPARE(f->widget->popoverController().currentRow(), std::optional<size_t>(1));
}

// Up on row 0 still saves the range and moves row 1's start with it. The same popup stays open and
// active, with no navigation under way.
void WaveformPopoverTest::upOnTheFirstRowSavesAndStays() {
    auto f = openOn(0);
    QVERIFY(f->widget->popup() && f->widget->popup()->isLoaded());
    ui::WaveformPopup* popup = f->widget->popup();
    drag(popup, Handle::end, xOf(popup, 9.0));
    const double end = popup->rangeEditor()->selection().end;
    QTest::keyClick(popup, Qt::Key_Up);
    QCOMPARE(f->rows()[0].endTime, end);
    QCOMPARE(f->rows()[1].startTime, end);
    QTest::qWait(20);
    QCOMPARE(f->widget->popup(), popup);
    QVERIFY(f->widget->popoverController().isActive());
    QVERIFY(!f->widget->popoverController().isNavigating());
}

// The setting is read from the controller and shown in the popup's checkbox. Playback starts once
// the peaks have loaded: 8 × 8000 frames is row 2's 8 s at 8000 frames a second.
void WaveformPopoverTest::autoPlayPlaysTheSelectionOnceLoaded() {
    auto f = std::make_unique<test::EditorFixture>(timedRows());
    auto settings = f->controller->settings();
    settings.autoPlayOnHover = true;
    f->controller->setSettings(settings);
    f->widget->setAudioFile(audio_);
    f->widget->show();
    f->widget->openPopover(2, ColumnKind::startTime);
    QVERIFY(f->widget->popup()->autoPlayBox()->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(f->output->started.size(), size_t(1), 10000);
    QCOMPARE(int(f->output->started[0].frames()), 8 * 8000);
    // Unticking is remembered in the settings.
    f->widget->popup()->autoPlayBox()->setChecked(false);
    QVERIFY(!f->controller->settings().autoPlayOnHover);
}

// Without audio no popup opens. With audio, a row past the end opens none either.
void WaveformPopoverTest::noAudioNoPopover() {
    test::EditorFixture f(timedRows());
    f.widget->show();
    f.widget->openPopover(1, ColumnKind::startTime);
    QVERIFY(!f.widget->popup());
    f.widget->setAudioFile(audio_);
    f.widget->openPopover(99, ColumnKind::startTime);
    QVERIFY(!f.widget->popup());
}

// Rows 0 and 1 are selected first, so the first click lands inside a multi-row selection. The
// hover lambda returns the viewport's cursor after the move event.
void WaveformPopoverTest::clickOnATimeCellOpensThePopover() {
    test::EditorFixture f(timedRows());
    f.widget->setAudioFile(audio_);
    f.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.widget.get()));
    auto* view = f.widget->table();
    QWidget* viewport = view->viewport();
    for (int r : {0, 1})
        view->selectionModel()->select(f.widget->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QPoint endOfRow1 = view->visualRect(f.widget->model()->index(1, 1)).center();
    const QPoint textOfRow1 = view->visualRect(f.widget->model()->index(1, 3)).center();
    auto hover = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return viewport->cursor().shape();
    };
    // Time cells are links.
    QCOMPARE(hover(endOfRow1), Qt::PointingHandCursor);
    QCOMPARE(hover(textOfRow1), Qt::ArrowCursor);

    // A click inside the selection keeps it; the popover opens on the next turn.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, endOfRow1);
    QCOMPARE(view->selectedRowIndexes(), (std::vector<size_t>{0, 1}));
    QTRY_VERIFY(f.widget->popup());
    QCOMPARE(f.widget->popoverController().currentRow(), std::optional<size_t>(1));
    f.widget->popup()->close();

    // A click outside the selection selects that row alone.
    const QPoint startOfRow3 = view->visualRect(f.widget->model()->index(3, 0)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, startOfRow3);
    QCOMPARE(view->selectedRowIndexes(), (std::vector<size_t>{3}));
    QTRY_VERIFY(f.widget->popup());
    QCOMPARE(f.widget->popoverController().currentRow(), std::optional<size_t>(3));
    f.widget->popup()->close();

    // A text cell opens none.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, textOfRow1);
    // The 20 ms give a late popover the chance to appear, so its absence is meaningful.
    QTest::qWait(20);
    QVERIFY(!f.widget->popup());
}

QTEST_MAIN(WaveformPopoverTest)
#include "WaveformPopoverTest.moc"
