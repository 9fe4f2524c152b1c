#pragma once
// The waveform area of the popover: bars of the window's peaks, the selection band in the accent
// colour, and the green start and red end handles, each with a 20-wide grab area. Dragging a
// handle moves the selection through the RangeEditor, which keeps it inside the window and at
// least 0.05 s long.
#include <QVector>
#include <QWidget>

#include "editor/RangeEditor.h"

namespace vorenta::ui {

class WaveformArea final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 90;
    static constexpr int kGrabWidth = 20;

    WaveformArea(editor::RangeEditor& editor, QWidget* parent = nullptr);

    void setPeaks(const QVector<float>& peaks);
    const QVector<float>& peaks() const { return peaks_; }
    // Centre x of a handle in this widget's coordinates.
    double handleX(editor::RangeEditor::Handle handle) const;

signals:
    // The first move of a drag: playback of this popover stops.
    void dragStarted();
    void selectionChanged(double start, double end);
    // A drag ended: the range that lets the user hear the moved edge.
    void playRequested(double start, double end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    editor::RangeEditor& editor_;
    QVector<float> peaks_;
    std::optional<editor::RangeEditor::Handle> dragged_;
};

}  // namespace vorenta::ui
