/*
 * Hosts the transcript table and keeps its rows in step with the controller's segments. Controller
 * notices reach hostUpdate, which asks the model's snapshot whether to reload or only refresh.
 * User edits go back through commitCell or applyRowEdit into writeRows. Two flags guard against
 * re-entry: writing_ makes hostUpdate ignore the echo of the widget's own setSegments, and
 * mutating_ refuses editors and further row operations until a deferred step has run. The widget
 * also wires the cell delegates, the row context menu, the search bar, the timed notice and the
 * waveform popover, and it closes the popover and search bar whenever the controller locks.
 */
#include "table/TranscriptEditorWidget.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/TranscriptionViewModel.h"
#include "editor/RowOperations.h"
#include "platform/Uuid.h"
#include "playback/QtAudioOutput.h"
#include "playback/RangePlayer.h"
#include "search/SearchBar.h"
#include "table/BodyCellDelegate.h"
#include "table/CellDelegate.h"
#include "table/EditorPrompts.h"
#include "table/SpeakerCellDelegate.h"
#include "table/TranscriptTableModel.h"
#include "table/TranscriptTableView.h"
#include "waveform/WaveformPopup.h"

namespace vorenta::ui {

using editor::ColumnKind;

namespace {

// The byte count is passed explicitly, so embedded NUL characters survive the conversion.
std::string utf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

// With empty services, the default message-box prompts and Qt audio output are used.
TranscriptEditorWidget::TranscriptEditorWidget(TranscriptionViewModel& controller, QWidget* parent)
    : TranscriptEditorWidget(controller, EditorServices{}, parent) {}

TranscriptEditorWidget::TranscriptEditorWidget(TranscriptionViewModel& controller,
                                               EditorServices services, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      prompts_(services.prompts ? std::move(services.prompts)
                                : std::make_unique<MessageBoxPrompts>()),
      model_(new TranscriptTableModel(this)),
      view_(new TranscriptTableView(this)),
      searchBar_(new SearchBar(this)),
      notice_(new QLabel(this)),
      player_(new RangePlayer(
          services.output ? std::move(services.output) : std::make_unique<QtAudioOutput>(), this)),
      popoverCtl_(player_->sessions()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    // The model sends every typed commit here; the bool it gets back tells whether the edit was
    // taken.
    model_->setCommitFunction([this](size_t row, ColumnKind column, const std::string& typed) {
        return commitCell(row, column, typed);
    });
    view_->setTranscriptModel(model_);
    // One gate for all delegates: no editor opens while the controller is locked or a row
    // operation is still pending.
    auto gate = [this] { return !isLocked() && !mutating_; };
    auto* plain = new CellDelegate(gate, this);
    auto* speaker = new SpeakerCellDelegate(
        gate,
        [this] {
            QStringList names;
            for (const auto& n : model_->majorNames()) names << QString::fromStdString(n);
            return names;
        },
        this);
    auto* body = new BodyCellDelegate(
        gate,
        [this](int row, const QString& text, int caret, bool held) {
            // Runs on Return, just before commitData, so commitCell finds this request; a negative
            // row or caret clears it.
            pendingSplit_ =
                row >= 0 && caret >= 0
                    ? editor::bodySplitRequest(size_t(row), utf8(text), size_t(caret), held)
                    : std::nullopt;
        },
        this);
    // Columns 0 and 1 are the start and end times, 2 is the speaker and 3 is the body text.
    view_->setItemDelegateForColumn(0, plain);
    view_->setItemDelegateForColumn(1, plain);
    view_->setItemDelegateForColumn(2, speaker);
    view_->setItemDelegateForColumn(3, body);
    // An ended edit may have held back a reload of rows changed meanwhile.
    for (QAbstractItemDelegate* d :
         {static_cast<QAbstractItemDelegate*>(speaker), static_cast<QAbstractItemDelegate*>(body)})
        connect(d, &QAbstractItemDelegate::closeEditor, this,
                [this] { QTimer::singleShot(0, this, [this] { hostUpdate(); }); });

    view_->menuForRow = [this](std::optional<size_t> row) { return rowMenu(row); };
    // The waveform popover is refused while locked or while a cell editor is open.
    view_->mayOpenPopover = [this] { return !isLocked() && !view_->isEditingCell(); };
    connect(view_, &TranscriptTableView::timeCellClicked, this, [this](int row, int column) {
        if (row >= 0) openPopover(size_t(row), TranscriptTableModel::columnKind(column));
    });

    connect(searchBar_, &SearchBar::termChanged, this, &TranscriptEditorWidget::runSearch);
    connect(searchBar_, &SearchBar::nextRequested, this, [this] { stepSearch(true); });
    connect(searchBar_, &SearchBar::previousRequested, this, [this] { stepSearch(false); });
    connect(searchBar_, &SearchBar::closeRequested, this, &TranscriptEditorWidget::closeSearchBar);
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // Ctrl+F works while focus is anywhere inside this widget, including the table.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &TranscriptEditorWidget::showSearchBar);

    notice_->hide();
    notice_->setWordWrap(true);
    notice_->setAutoFillBackground(true);
    notice_->setMargin(6);
    noticeTimer_.setSingleShot(true);
    // The notice hides 6 s after the latest showNotice; each showNotice restarts the timer.
    noticeTimer_.setInterval(6000);
    connect(&noticeTimer_, &QTimer::timeout, notice_, &QLabel::hide);
    connect(player_, &RangePlayer::failed, this, &TranscriptEditorWidget::showNotice);

    navigationTimeout_.setSingleShot(true);
    // If no new popover settles a navigation within 5 s, the controller is told the navigation was
    // abandoned.
    navigationTimeout_.setInterval(5000);
    connect(&navigationTimeout_, &QTimer::timeout, this,
            [this] { popoverCtl_.navigationAbandoned(); });

    // Dark when the window colour's lightness is under 128 on Qt's 0–255 scale.
    model_->setDarkAppearance(palette().color(QPalette::Window).lightness() < 128);
    controller_.addObserver(this);
    // Applies the lock state and loads the rows once, so the table starts in step with the
    // controller.
    updateLock();
    hostUpdate();
}

TranscriptEditorWidget::~TranscriptEditorWidget() {
    // Stops controller notices before the members go away, then closes any open popover.
    controller_.removeObserver(this);
    dropPopup();
}

void TranscriptEditorWidget::setAudioFile(std::optional<std::filesystem::path> file) {
    audioFile_ = std::move(file);
}

std::optional<std::filesystem::path> TranscriptEditorWidget::audioFile() const {
    // An explicitly set file takes precedence over the controller's converted audio; with neither,
    // playback and the popover do not start.
    return audioFile_ ? audioFile_ : controller_.convertedAudioURL();
}

bool TranscriptEditorWidget::isLocked() const {
    // Locked while a run, processing or speaker re-evaluation is under way.
    return controller_.isRunning() || controller_.isProcessing() ||
           controller_.isReevaluatingSpeakers();
}

WaveformPopup* TranscriptEditorWidget::popup() const {
    return popup_.data();
}

QString TranscriptEditorWidget::lastNotice() const {
    return notice_->text();
}

// Only segment changes and the three lock-related flags matter here; every other property is
// ignored.
void TranscriptEditorWidget::publishedChanged(PublishedProperty property) {
    switch (property) {
        case PublishedProperty::segments:
            hostUpdate();
            break;
        case PublishedProperty::isRunning:
        case PublishedProperty::isProcessing:
        case PublishedProperty::isReevaluatingSpeakers:
            updateLock();
            break;
        default:
            break;
    }
}

// ---- rows in and out ----

void TranscriptEditorWidget::hostUpdate() {
    if (writing_) return;  // our own write: the snapshot already knows these rows
    const std::vector<SpeakerSegment>& rows = controller_.segments();
    const bool editing = view_->isEditingCell();
    // The snapshot decides, given an open editor or active popover, whether the rows must be
    // reloaded. On a reload the scroll anchor is restored one turn later, after the view has laid
    // out the new rows.
    if (model_->snapshot().hostUpdated(rows, editing, popoverCtl_.isActive())) {
        const auto anchor = view_->scrollAnchor();
        model_->setRows(rows);
        QTimer::singleShot(0, view_, [this, anchor] { view_->restoreScrollAnchor(anchor); });
    } else if (!editing && !popoverCtl_.isActive() && rows.size() == model_->rows().size() &&
               rows != model_->rows()) {
        // Only times (or other fields the cells do not lay out) changed: the cells repaint
        // without a reload, and nothing shows a stale time.
        model_->refreshRows(rows);
    }
}

void TranscriptEditorWidget::writeRows(const std::vector<SpeakerSegment>& rows) {
    // Any hostUpdate reached while setSegments runs returns at once, because the model already
    // shows these rows.
    writing_ = true;
    controller_.setSegments(rows);
    writing_ = false;
    // A mismatch after the write means the controller refused it; snapshot and model are reset to
    // what it holds.
    if (controller_.segments() != rows) {
        // Refused (a run took over): show what the controller holds, not what was typed.
        model_->snapshot().rowsReplaced(controller_.segments());
        model_->setRows(controller_.segments());
    }
}

bool TranscriptEditorWidget::commitCell(size_t row, ColumnKind column, const std::string& typed) {
    // A refused commit also drops a pending split, so the split cannot apply to some later edit.
    if (isLocked() || mutating_) {
        pendingSplit_.reset();
        return false;
    }
    std::vector<SpeakerSegment> rows = controller_.segments();
    editor::EditCommit result = editor::commitEdit(rows, row, column, typed, pendingSplit_);
    if (!result.applied) return false;
    if (result.split) {
        // Carried out once the editor has closed; the edited text goes in with the split, in
        // one write. Until then the cell shows the typed text.
        editor::RowEdit edit = std::move(*result.split);
        // With no selection of its own, the split keeps the view's current selection.
        if (!edit.selection) edit.selection = view_->selectedRowIndexes();
        // Set at once so editors and row operations are refused until the split runs. The deferred
        // lambda clears it first, because applyRowEdit returns early while mutating_ is set.
        mutating_ = true;
        QTimer::singleShot(0, this, [this, edit = std::move(edit)]() mutable {
            mutating_ = false;
            applyRowEdit(std::move(edit));
        });
        // Only the model row changes here; the controller gets the text together with the split.
        model_->refreshRow(row, rows[row]);
        return true;
    }
    model_->snapshot().cellEdited(rows);
    // A copy of the edited row, to check after the write that the controller kept it.
    const SpeakerSegment value = rows[row];
    writeRows(rows);
    // The row is repainted only if the controller still holds it as edited; otherwise writeRows
    // has already reset the model. A body edit drops the cached row height so the row re-measures
    // its wrapped text.
    if (controller_.segments().size() > row && controller_.segments()[row] == value) {
        model_->refreshRow(row, value);
        if (column == ColumnKind::body) view_->dropRowHeight(row);
    }
    return true;
}

void TranscriptEditorWidget::applyRowEdit(editor::RowEdit edit) {
    // Ignored while another row operation is pending or the controller is locked.
    if (mutating_ || isLocked()) return;
    const auto anchor = view_->scrollAnchor();
    const std::vector<size_t> selection =
        edit.selection ? *edit.selection : view_->selectedRowIndexes();
    mutating_ = true;
    // Snapshot first, then the write, then the model reload from the controller, which has the
    // final say if it refused.
    model_->snapshot().rowsReplaced(edit.rows);
    writeRows(edit.rows);
    model_->setRows(controller_.segments());
    // mutating_ stays set until the next turn. The selection is then restored, and the scroll
    // anchor one turn later still, once the rows are laid out.
    QTimer::singleShot(0, this, [this, selection, anchor] {
        mutating_ = false;
        selectRows(selection);
        QTimer::singleShot(0, view_, [this, anchor] { view_->restoreScrollAnchor(anchor); });
    });
}

void TranscriptEditorWidget::selectRows(const std::vector<size_t>& rows) {
    QItemSelection selection;
    for (size_t r : rows)
        if (r < model_->rows().size()) {
            const int row = static_cast<int>(r);
            // The whole row is selected, columns 0 to 3.
            selection.select(model_->index(row, 0), model_->index(row, 3));
        }
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The first listed row becomes the current index without changing the selection.
    if (!rows.empty() && rows.front() < model_->rows().size())
        view_->selectionModel()->setCurrentIndex(model_->index(int(rows.front()), 0),
                                                 QItemSelectionModel::NoUpdate);
}

void TranscriptEditorWidget::updateLock() {
    const bool locked = isLocked();
    model_->setLocked(locked);
    // The whole view is disabled while locked; an open popover is cancelled and the search bar
    // closed.
    view_->setEnabled(!locked);
    if (locked) {
        if (popup_) popupCancel();
        if (searchBar_->isVisible()) closeSearchBar();
    }
}

// ---- row operations ----

std::unique_ptr<QMenu> TranscriptEditorWidget::rowMenu(std::optional<size_t> row) {
    // rowMenuState decides which items are enabled and which rows the menu acts on.
    const editor::RowMenuState state =
        editor::rowMenuState(isLocked(), view_->isEditingCell(), mutating_, row,
                             model_->rows().size(), view_->selectedRowIndexes());
    // A null menu means the view shows no menu.
    if (state.isEmpty) return nullptr;
    // The view's selection is replaced by the state's selection before the menu shows, so merge
    // and delete act on the rows shown as selected.
    if (state.selection != view_->selectedRowIndexes()) selectRows(state.selection);
    const size_t clicked = *row;
    auto menu = std::make_unique<QMenu>(this);
    // Adds one titled action with its enabled state and connects it to its slot.
    auto item = [&](const char* title, bool enabled, auto action) {
        QAction* a = menu->addAction(QString::fromUtf8(title));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
    };
    item("音声を再生", state.canPlay, [this, clicked] { playRow(clicked); });
    menu->addSeparator();
    item("行を追加", state.canAdd, [this, clicked] { addRowAfter(clicked); });
    item("行を分割", state.canSplit, [this, clicked] { splitRow(clicked); });
    item("行を結合", state.canMerge, [this] { mergeSelectedRows(); });
    menu->addSeparator();
    item("行を削除", state.canDelete, [this] { deleteSelectedRows(); });
    return menu;
}

void TranscriptEditorWidget::playRow(size_t row) {
    const auto file = audioFile();
    const auto& rows = model_->rows();
    if (!file || row >= rows.size()) return;
    // Each row playback gets a new session id; popover playback uses the popover's own session
    // instead.
    player_->play(makeUuid(), *file, rows[row].startTime, rows[row].endTime);
}

void TranscriptEditorWidget::addRowAfter(std::optional<size_t> row) {
    // Without a row argument the selected row is used; with neither, nothing happens.
    if (!row) row = view_->selectedRow();
    if (!row || mutating_ || isLocked()) return;
    if (auto edit = editor::addRowAfter(controller_.segments(), *row))
        applyRowEdit(std::move(*edit));
}

void TranscriptEditorWidget::splitRow(std::optional<size_t> row) {
    if (!row) row = view_->selectedRow();
    if (!row || mutating_ || isLocked()) return;
    // Either the split is applied, or its refusal text is shown as an error alert; if both are
    // empty, nothing happens.
    editor::SplitOutcome outcome = editor::splitAtPunctuation(controller_.segments(), *row);
    if (outcome.edit) {
        if (!outcome.edit->selection) outcome.edit->selection = view_->selectedRowIndexes();
        applyRowEdit(std::move(*outcome.edit));
    } else if (!outcome.refusal.empty()) {
        prompts_->refuse(this, QString::fromStdString(outcome.refusal));
    }
}

void TranscriptEditorWidget::mergeSelectedRows() {
    if (mutating_ || isLocked()) return;
    if (auto edit = editor::mergeRows(controller_.segments(), view_->selectedRowIndexes()))
        applyRowEdit(std::move(*edit));
}

void TranscriptEditorWidget::deleteSelectedRows() {
    if (mutating_ || isLocked()) return;
    const std::vector<size_t> selection = view_->selectedRowIndexes();
    if (selection.empty()) return;
    // Rows are deleted only after "はい"; the question text depends on how many rows are selected.
    if (!prompts_->confirmDelete(
            this, QString::fromStdString(editor::deleteConfirmationText(selection.size()))))
        return;
    if (auto edit = editor::deleteRows(controller_.segments(), selection))
        applyRowEdit(std::move(*edit));
}

// ---- search ----

void TranscriptEditorWidget::showSearchBar() {
    // The search bar does not open while locked, during a popover or a cell edit, or when there
    // are no rows.
    if (isLocked() || popoverCtl_.isActive() || view_->isEditingCell() || model_->rows().empty())
        return;
    placeSearchBar();
    searchBar_->open();
    // When the bar reopens with a remembered term, the search runs again at once.
    if (!searchBar_->term().isEmpty()) runSearch(searchBar_->term());
}

void TranscriptEditorWidget::closeSearchBar() {
    searchBar_->hide();
    // Clears the match state and its highlighting in the model, then gives focus back to the
    // table.
    search_ = {};
    model_->setSearch(search_);
    view_->setFocus();
}

void TranscriptEditorWidget::runSearch(const QString& term) {
    // The search starts from the selected row; the current match is scrolled into view with a
    // margin of 40.
    search_ = editor::runSearch(model_->rows(), utf8(term), view_->selectedRow());
    model_->setSearch(search_);
    searchBar_->setCount(QString::fromStdString(editor::searchCountLabel(search_)));
    if (const auto row = editor::currentMatchRow(search_)) view_->revealRow(*row, 40);
}

void TranscriptEditorWidget::stepSearch(bool forward) {
    // With no matches, stepping does nothing.
    if (search_.matchRows.empty()) return;
    forward ? editor::nextMatch(search_) : editor::previousMatch(search_);
    model_->setSearch(search_);
    searchBar_->setCount(QString::fromStdString(editor::searchCountLabel(search_)));
    if (const auto row = editor::currentMatchRow(search_)) view_->revealRow(*row, 40);
}

void TranscriptEditorWidget::placeSearchBar() {
    const int w = std::min(
        {SearchBar::kMaximumWidth, searchBar_->sizeHint().width(), std::max(0, width() - 32)});
    searchBar_->setGeometry(width() - 16 - w, 8, w, searchBar_->sizeHint().height());
}

void TranscriptEditorWidget::showNotice(const QString& text) {
    notice_->setText(text);
    // Width is the widget width minus 32, capped at 480 and never under 100: 300 → 268, 100 → 100.
    notice_->setFixedWidth(std::max(100, std::min(width() - 32, 480)));
    notice_->adjustSize();
    // Placed at the bottom-left with 16 px margins.
    notice_->move(16, height() - notice_->height() - 16);
    notice_->show();
    notice_->raise();
    noticeTimer_.start();
}

void TranscriptEditorWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The search bar is repositioned even while hidden; a visible notice stays pinned to the
    // bottom.
    placeSearchBar();
    if (notice_->isVisible()) notice_->move(16, height() - notice_->height() - 16);
}

void TranscriptEditorWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The dark appearance follows palette changes, using the same lightness test as the
    // constructor.
    if (event->type() == QEvent::PaletteChange)
        model_->setDarkAppearance(palette().color(QPalette::Window).lightness() < 128);
}

// ---- waveform popover ----

void TranscriptEditorWidget::openPopover(size_t row, ColumnKind anchor) {
    if (view_->isEditingCell()) return;
    const auto file = audioFile();
    // The popover controller decides from the rows, the lock and whether audio exists; null means
    // no popover.
    const auto opening =
        popoverCtl_.open(model_->rows(), row, anchor, isLocked(), file.has_value());
    if (!opening) return;
    // Playback is settled and any earlier popup dropped before the new one is made.
    player_->settle();
    dropPopup();

    auto* popup = new WaveformPopup(*opening, *file, controller_.settings().autoPlayOnHover, this);
    popup_ = popup;
    // Slots that take a session id are bound to this popup's session, so a late signal cannot act
    // on a later popover.
    const std::string session = opening->sessionID;
    connect(popup, &WaveformPopup::playRequested, this, &TranscriptEditorWidget::popupPlay);
    connect(popup, &WaveformPopup::stopRequested, this,
            [this, session] { player_->stop(session); });
    connect(popup, &WaveformPopup::okRequested, this, &TranscriptEditorWidget::popupConfirm);
    connect(popup, &WaveformPopup::cancelRequested, this, &TranscriptEditorWidget::popupCancel);
    connect(popup, &WaveformPopup::navigateRequested, this, &TranscriptEditorWidget::popupNavigate);
    connect(popup, &WaveformPopup::selectionChanged, this,
            [this, session](double s, double e) { popupSelection(session, s, e); });
    connect(popup, &WaveformPopup::autoPlayChanged, this, [this](bool on) {
        TranscriptionSettings settings = controller_.settings();
        settings.autoPlayOnHover = on;
        controller_.setSettings(settings);
    });
    connect(popup, &WaveformPopup::closed, this, [this, session] { popupClosed(session); });

    // Under the anchor cell, kept on the screen.
    const int column = opening->anchor == ColumnKind::endTime ? 1 : 0;
    const QRect cell = view_->visualRect(model_->index(int(row), column));
    QPoint at = view_->viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 2));
    popup->adjustSize();
    if (const QScreen* screen = view_->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the right edge on screen: on an area spanning x 0..1919 with a 400 px popup, x =
        // 1700 becomes 1519. A popup wider than the area sits at its left edge.
        at.setX(
            std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popup->width())));
        // If it would run off the bottom, it goes above the cell with a 2 px gap.
        if (at.y() + popup->height() > area.bottom())
            at.setY(view_->viewport()->mapToGlobal(cell.topLeft()).y() - popup->height() - 2);
    }
    popup->move(at);
    popup->show();
}

void TranscriptEditorWidget::popupPlay(double start, double end) {
    const auto file = audioFile();
    const auto session = popoverCtl_.activeSession();
    if (!file || !session) return;
    // Plays only if the popover controller accepts the range.
    if (popoverCtl_.play(start, end)) player_->play(*session, *file, start, end);
}

void TranscriptEditorWidget::popupConfirm(double start, double end) {
    std::vector<SpeakerSegment> rows = controller_.segments();
    // The range is written only if confirm changed the rows. Settling, dropping the popup and
    // hostUpdate run in every case, which picks up reloads held back while the popover was open.
    if (popoverCtl_.confirm(rows, start, end)) {
        model_->snapshot().rowsReplaced(rows);
        writeRows(rows);
    }
    player_->settle();
    dropPopup();
    hostUpdate();
}

void TranscriptEditorWidget::popupCancel() {
    // Cancel writes nothing and otherwise tears down like confirm.
    popoverCtl_.cancel();
    player_->settle();
    dropPopup();
    hostUpdate();
}

void TranscriptEditorWidget::popupNavigate(bool down, double start, double end) {
    std::vector<SpeakerSegment> rows = controller_.segments();
    // navigate may save the current range into rows and returns a step to another row, or none if
    // the popover stays.
    const auto step = popoverCtl_.navigate(rows, down, start, end);
    if (rows != controller_.segments()) {
        model_->snapshot().rowsReplaced(rows);
        writeRows(rows);
        // The saved range shows at once, also when the popover stays (first or last row).
        if (model_->rows().size() == controller_.segments().size())
            model_->refreshRows(controller_.segments());
    }
    if (!step) return;
    player_->settle();
    dropPopup();
    hostUpdate();
    // Armed until the next popover settles; popupSelection or the failure branch below stops it.
    navigationTimeout_.start();
    // The next popover opens one turn later, after the old one has closed, once the target row has
    // been scrolled into view with a margin of 4.
    QTimer::singleShot(0, this, [this, step = *step] {
        view_->revealRow(step.targetRow, 4);
        openPopover(step.targetRow, step.anchor);
        if (!popoverCtl_.isActive()) {
            navigationTimeout_.stop();
            popoverCtl_.navigationAbandoned();
        }
    });
}

void TranscriptEditorWidget::popupSelection(const std::string& session, double start, double end) {
    // The timeout stops once the new popover has recorded a selection and navigation is over.
    if (popoverCtl_.recordSelection(session, start, end) && !popoverCtl_.isNavigating())
        navigationTimeout_.stop();
}

void TranscriptEditorWidget::popupClosed(const std::string& session) {
    // Close notices the popover controller rejects are ignored.
    if (!popoverCtl_.closed(session)) return;
    player_->settle();
    // The popup has already closed itself, so the pointer is only cleared.
    popup_.clear();
    hostUpdate();
}

void TranscriptEditorWidget::dropPopup() {
    if (!popup_) return;
    WaveformPopup* popup = popup_.data();
    popup_.clear();
    // Disconnected before close, so its closed signal never reaches popupClosed for a popup
    // already dropped.
    popup->disconnect(this);
    popup->close();
}

}  // namespace vorenta::ui
