/*
 * Paints the selection band, the peak bars and the two handles from the RangeEditor's current
 * selection, and turns presses near a handle into drags that the editor carries out. The editor
 * maps seconds to x and limits the selection. This widget keeps only the peaks and the held
 * handle, repaints after each change, and signals the drag's first move, each selection change and
 * the drag's end.
 */
#include "waveform/WaveformArea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vorenta::ui {

using Handle = editor::RangeEditor::Handle;

WaveformArea::WaveformArea(editor::RangeEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setFixedHeight(kHeight);
    setMinimumWidth(100);
    setCursor(Qt::ArrowCursor);
}

void WaveformArea::setPeaks(const QVector<float>& peaks) {
    peaks_ = peaks;
    update();
}

double WaveformArea::handleX(Handle handle) const {
    const auto sel = editor_.selection();
    return editor_.xAt(handle == Handle::start ? sel.start : sel.end, width());
}

void WaveformArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);

    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 6, 6);
    p.fillPath(frame, palette().color(QPalette::Base));
    p.save();
    p.setClipPath(frame);

    const double x0 = editor_.xAt(editor_.selection().start, w);
    const double x1 = editor_.xAt(editor_.selection().end, w);
    QColor band = accent;
    band.setAlphaF(0.12f);
    p.fillRect(QRectF(x0, 0, std::max(0.0, x1 - x0), h), band);

    if (!peaks_.isEmpty()) {
        // Each peak gets an equal slice of the width, with a one-pixel gap where it fits: 150
        // peaks in 300 pixels give a step of 2 and bars 1 wide.
        const double step = w / peaks_.size();
        const double barWidth = std::max(step - 1, 1.0);
        QColor outside = secondary;
        outside.setAlphaF(0.4f);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < peaks_.size(); ++i) {
            const double x = i * step;
            // Bars grow from the vertical centre and leave 2 pixels at the top and bottom. At the
            // height of 90, a peak of 1 spans 86 pixels, and no bar is ever less than 2 pixels
            // tall.
            const double half = std::max(double(peaks_[i]) * (h / 2 - 2), 1.0);
            const QRectF bar(x, h / 2 - half, barWidth, 2 * half);
            // A bar straddling a boundary is drawn in both colours.
            if ((x + barWidth >= 0 && x <= x0) || (x + barWidth >= x1 && x <= w))
                p.fillRect(bar, outside);
            if (x + barWidth >= x0 && x <= x1) p.fillRect(bar, accent);
        }
    }

    for (const auto& [x, colour] :
         {std::pair{x0, QColor(52, 199, 89)}, std::pair{x1, QColor(255, 59, 48)}}) {
        const QRectF handle(x - 2.5, 0, 5, h);
        QPainterPath path;
        path.addRoundedRect(handle, 2.5, 2.5);
        p.fillPath(path, colour);
        p.setPen(QPen(QColor(0, 0, 0, 77), 1));
        p.drawPath(path);
    }
    p.restore();
    QColor outline = secondary;
    outline.setAlphaF(0.3f);
    p.setPen(QPen(outline, 1));
    p.drawPath(frame);
}

void WaveformArea::mousePressEvent(QMouseEvent* event) {
    const double x = event->position().x();
    // With handles at 100 and 105, a press at 107 is 7 from the start and 2 from the end. Both are
    // within the 10-pixel half grab width, so the nearer end handle is taken; a press at 120 takes
    // neither.
    const double ds = std::abs(x - handleX(Handle::start));
    const double de = std::abs(x - handleX(Handle::end));
    dragged_.reset();
    // The nearer handle whose grab area holds the pointer; the end handle wins a tie when the
    // pointer is right of both (so handles that touch can still be pulled apart).
    if (std::min(ds, de) <= kGrabWidth / 2.0)
        dragged_ =
            (de < ds || (de == ds && x >= handleX(Handle::end))) ? Handle::end : Handle::start;
    // A drag counts from the press (no minimum distance).
    if (dragged_) mouseMoveEvent(event);
    event->accept();
}

void WaveformArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragged_) return;
    const auto before = editor_.selection();
    if (editor_.dragHandle(*dragged_, event->position().x(), width())) emit dragStarted();
    const auto after = editor_.selection();
    if (!(before == after)) emit selectionChanged(after.start, after.end);
    update();
}

void WaveformArea::mouseReleaseEvent(QMouseEvent*) {
    if (!dragged_) return;
    // The held handle is cleared before the editor ends the drag, so a later move or release
    // without a new press does nothing.
    const Handle handle = *std::exchange(dragged_, std::nullopt);
    const auto range = editor_.endDrag(handle);
    update();
    emit playRequested(range.start, range.end);
}

}  // namespace vorenta::ui
