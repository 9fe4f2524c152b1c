/*
 * Builds the popover in a fixed order: the time label, a spinner placeholder, the tool buttons and
 * the footer, and then starts the duration and peak reads. The first peaks to arrive create the
 * RangeEditor from the opening's window and range and whatever duration is known. They also swap
 * the waveform in for the spinner and enable the buttons; peaks that arrive later belong to
 * widened windows. Until then editor_ is null, and every handler that needs a selection checks it
 * first. User actions leave as signals, and navigation, OK and Cancel send stopRequested first.
 */
#include "waveform/WaveformPopup.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/TableTime.h"
#include "waveform/PeaksLoader.h"
#include "waveform/WaveformArea.h"

namespace vorenta::ui {

namespace {

// Falls back to the style's standard icon when the desktop theme has no icon of that name; the tip
// doubles as the accessible name, because the button shows no text.
QToolButton* symbolButton(QWidget* parent, const char* themeIcon, QStyle::StandardPixmap fallback,
                          const char* tip) {
    auto* b = new QToolButton(parent);
    b->setIcon(
        QIcon::fromTheme(QString::fromLatin1(themeIcon), parent->style()->standardIcon(fallback)));
    b->setToolTip(QString::fromUtf8(tip));
    b->setAccessibleName(QString::fromUtf8(tip));
    return b;
}

QString timeLabel(double start, double end) {
    return QString::fromStdString(editor::formatTableTime(start) + "  →  " +
                                  editor::formatTableTime(end));
}

}  // namespace

WaveformPopup::WaveformPopup(const editor::PopoverOpening& opening, std::filesystem::path audio,
                             bool autoPlay, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      session_(opening.sessionID),
      audio_(std::move(audio)),
      opening_(opening),
      loader_(new PeaksLoader(this)) {
    // Qt::Popup closes the frame on a click outside it, and this attribute then deletes it
    // together with its loader.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    time_ = new QLabel(timeLabel(opening.initialStart, opening.initialEnd), this);
    QFont mono = time_->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(mono.pointSizeF() * 0.9);
    mono.setWeight(QFont::Medium);
    time_->setFont(mono);
    time_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(time_);

    // A spinner in the waveform's place until the peaks arrive, as tall as the waveform so the
    // popup keeps its size (a shown popup does not shrink reliably on every window system).
    waiting_ = new QWidget(this);
    waiting_->setFixedHeight(WaveformArea::kHeight);
    auto* waitingLayout = new QVBoxLayout(waiting_);
    auto* spinner = new QProgressBar(waiting_);
    // A range of 0 to 0 turns the progress bar into a busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    waitingLayout->addStretch();
    waitingLayout->addWidget(spinner);
    waitingLayout->addStretch();
    layout->addWidget(waiting_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    play_ = symbolButton(this, "media-playback-start", QStyle::SP_MediaPlay, "選択範囲を再生");
    up_ = symbolButton(this, "go-up", QStyle::SP_ArrowUp,
                       "一つ上のタイムラインへ（現在の選択範囲を保存）");
    down_ = symbolButton(this, "go-down", QStyle::SP_ArrowDown,
                         "一つ下のタイムラインへ（現在の選択範囲を保存）");
    left_ = symbolButton(this, "go-previous", QStyle::SP_ArrowLeft, "表示範囲を前方に1秒拡張");
    right_ = symbolButton(this, "go-next", QStyle::SP_ArrowRight, "表示範囲を後方に1秒拡張");
    for (QToolButton* b : {play_, up_, down_, left_, right_}) buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* footer = new QHBoxLayout;
    autoPlay_ = new QCheckBox(QString::fromUtf8("ホバー時に自動再生"), this);
    QFont small = autoPlay_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    autoPlay_->setFont(small);
    autoPlay_->setToolTip(QString::fromUtf8("ポップオーバー表示時に選択範囲の音声を自動再生する"));
    autoPlay_->setChecked(autoPlay);
    cancel_ = new QPushButton(QString::fromUtf8("キャンセル"), this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);
    footer->addWidget(autoPlay_);
    footer->addStretch();
    footer->addWidget(cancel_);
    footer->addWidget(ok_);
    layout->addLayout(footer);

    connect(autoPlay_, &QCheckBox::toggled, this, &WaveformPopup::autoPlayChanged);
    connect(play_, &QToolButton::clicked, this, [this] {
        // Before the peaks arrive there is no selection, so the click does nothing.
        if (editor_) emit playRequested(editor_->selection().start, editor_->selection().end);
    });
    auto navigate = [this](bool down) {
        if (!editor_) return;
        const auto sel = editor_->selection();
        emit stopRequested();
        emit navigateRequested(down, sel.start, sel.end);
    };
    connect(up_, &QToolButton::clicked, this, [navigate] { navigate(false); });
    connect(down_, &QToolButton::clicked, this, [navigate] { navigate(true); });
    connect(left_, &QToolButton::clicked, this, [this] { widen(true); });
    connect(right_, &QToolButton::clicked, this, [this] { widen(false); });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        emit stopRequested();
        emit cancelRequested();
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        // Without a loaded waveform, OK keeps the row's initial range.
        const auto sel = editor_ ? editor_->selection()
                                 : editor::TimeRange{opening_.initialStart, opening_.initialEnd};
        emit stopRequested();
        emit okRequested(sel.start, sel.end);
    });
    connect(loader_, &PeaksLoader::loaded, this, &WaveformPopup::peaksLoaded);
    connect(loader_, &PeaksLoader::durationLoaded, this, &WaveformPopup::durationLoaded);
    // Runs after the signals are connected and before the reads start, so every button is disabled
    // until the first peaks arrive.
    updateButtons();
    // The duration read starts first. If it finishes before the peaks, the editor is created with
    // it; otherwise durationLoaded passes it on later.
    loader_->loadDuration(audio_);
    loader_->load(audio_, opening.window.start, opening.window.end,
                  editor::RangeEditor::kBucketCount);
}

WaveformPopup::~WaveformPopup() = default;

QString WaveformPopup::timeText() const {
    return time_->text();
}

void WaveformPopup::durationLoaded(double seconds) {
    duration_ = seconds;
    // Before the editor exists, the duration is only kept in duration_, which peaksLoaded hands to
    // the new editor.
    if (!editor_) return;
    editor_->setFileDuration(seconds);
    updateButtons();
}

void WaveformPopup::peaksLoaded(const QVector<float>& peaks) {
    if (editor_) {  // a widened window's peaks; the selection stays
        area_->setPeaks(peaks);
        return;
    }
    // duration_ may still be empty here; durationLoaded supplies it when it arrives.
    editor_ = std::make_unique<editor::RangeEditor>(opening_.window, opening_.initialStart,
                                                    opening_.initialEnd, duration_);
    area_ = new WaveformArea(*editor_, this);
    area_->setPeaks(peaks);
    // replaceWidget returns the layout item that held the spinner, which the layout no longer
    // owns, so it is deleted here; the spinner itself goes by deleteLater.
    delete layout()->replaceWidget(waiting_, area_);
    waiting_->deleteLater();
    waiting_ = nullptr;
    layout()->activate();
    connect(area_, &WaveformArea::dragStarted, this, &WaveformPopup::stopRequested);
    connect(area_, &WaveformArea::selectionChanged, this, [this] { selectionMoved(); });
    connect(area_, &WaveformArea::playRequested, this, &WaveformPopup::playRequested);
    updateButtons();
    adjustSize();
    // Shown: report the selection, then play it when asked to.
    selectionMoved();
    if (autoPlay_->isChecked())
        emit playRequested(editor_->selection().start, editor_->selection().end);
}

void WaveformPopup::selectionMoved() {
    const auto sel = editor_->selection();
    time_->setText(timeLabel(sel.start, sel.end));
    emit selectionChanged(sel.start, sel.end);
}

void WaveformPopup::widen(bool left) {
    if (!editor_) return;
    // The editor refuses a step that cannot widen the window, and then nothing reloads.
    if (!(left ? editor_->expandLeft() : editor_->expandRight())) return;
    updateButtons();
    // Repaints at once with the old peaks over the widened window; the new peaks replace them when
    // the load for the wider window delivers.
    area_->update();
    loader_->load(audio_, editor_->window().start, editor_->window().end,
                  editor::RangeEditor::kBucketCount);
}

void WaveformPopup::updateButtons() {
    const bool loaded = editor_ != nullptr;
    play_->setEnabled(loaded);
    up_->setEnabled(loaded && opening_.canMoveUp);
    down_->setEnabled(loaded && opening_.canMoveDown);
    // The && stops before editor_ is used while it is still null.
    left_->setEnabled(loaded && editor_->canExpandLeft());
    right_->setEnabled(loaded && editor_->canExpandRight());
}

void WaveformPopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // Escape and Enter click the buttons, so they take the same path, stopping playback
            // first.
            cancel_->click();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ok_->click();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The table's arrow keys move the popover once it shows its selection.
            if (!event->isAutoRepeat() && editor_) {
                const auto sel = editor_->selection();
                emit stopRequested();
                emit navigateRequested(event->key() == Qt::Key_Down, sel.start, sel.end);
            }
            return;
        default:
            QFrame::keyPressEvent(event);
    }
}

void WaveformPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // closedSent_ is never reset, so a popup that is shown and hidden again does not report
    // closing a second time.
    if (!closedSent_) {
        closedSent_ = true;
        emit closed();
    }
}

}  // namespace vorenta::ui
