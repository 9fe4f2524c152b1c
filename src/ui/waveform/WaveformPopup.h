#pragma once
// The waveform popover: a popup anchored under a time cell showing the audio around a row, with
// the row's range as a selection between two handles. Its buttons play the selection, move to
// the row above or below (saving the selection), widen the window a second to either side;
// "ホバー時に自動再生" plays the selection as soon as the waveform is shown; キャンセル and OK end
// it. The peaks load off the GUI thread; a spinner shows until they arrive. It reports requests
// as signals — the table's owner decides what they do. GUI thread only.
#include <QFrame>
#include <filesystem>
#include <memory>
#include <optional>

#include "editor/RangeEditor.h"
#include "editor/WaveformPopover.h"

class QLabel;
class QCheckBox;
class QPushButton;
class QToolButton;

namespace vorenta::ui {

class PeaksLoader;
class WaveformArea;

class WaveformPopup final : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;

    WaveformPopup(const editor::PopoverOpening& opening, std::filesystem::path audio, bool autoPlay,
                  QWidget* parent = nullptr);
    ~WaveformPopup() override;

    const std::string& session() const { return session_; }
    // Absent until the waveform has loaded.
    const editor::RangeEditor* rangeEditor() const { return editor_.get(); }
    WaveformArea* area() const { return area_; }
    bool isLoaded() const { return editor_ != nullptr; }
    // Absent until read (or when it cannot be read).
    std::optional<double> fileDuration() const { return duration_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }
    QToolButton* widenLeftButton() const { return left_; }
    QToolButton* widenRightButton() const { return right_; }
    QToolButton* playButton() const { return play_; }
    QCheckBox* autoPlayBox() const { return autoPlay_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString timeText() const;

signals:
    void playRequested(double start, double end);
    void stopRequested();
    void okRequested(double start, double end);
    void cancelRequested();
    void navigateRequested(bool down, double start, double end);
    void selectionChanged(double start, double end);
    void autoPlayChanged(bool on);
    // The popup went away (by any path); emitted once.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void peaksLoaded(const QVector<float>& peaks);
    void durationLoaded(double seconds);
    void selectionMoved();
    void widen(bool left);
    void updateButtons();

    std::string session_;
    std::filesystem::path audio_;
    editor::PopoverOpening opening_;
    std::unique_ptr<editor::RangeEditor> editor_;
    std::optional<double> duration_;
    PeaksLoader* loader_;
    QLabel* time_;
    QWidget* waiting_;
    WaveformArea* area_ = nullptr;
    QToolButton *play_, *up_, *down_, *left_, *right_;
    QCheckBox* autoPlay_;
    QPushButton *cancel_, *ok_;
    bool closedSent_ = false;
};

}  // namespace vorenta::ui
