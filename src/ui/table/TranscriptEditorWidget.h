#pragma once
// The transcript editor as the main window embeds it: the table of the controller's rows, the
// floating search bar (Ctrl+F), the waveform popover opened from a time cell, and playback of a
// row's range. It observes the controller and writes every edit through setSegments, so the
// controller's rows stay the single source of truth; while a run is active (locked) it refuses
// edits, menus, popovers and search. Every rule comes from the editor library; this class only
// wires them to widgets. GUI thread only (the controller's owner thread).
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/TranscriptionObserver.h"
#include "model/SpeakerSegment.h"
#include "editor/TableEditing.h"
#include "editor/TranscriptSearch.h"
#include "editor/WaveformPopover.h"

class QLabel;
class QMenu;

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

class AudioOutput;
class EditorPrompts;
class RangePlayer;
class SearchBar;
class TranscriptTableModel;
class TranscriptTableView;
class WaveformPopup;

// What the editor talks to besides the controller; defaults are the sound device and
// QMessageBox. Tests put fakes here.
struct EditorServices {
    std::unique_ptr<AudioOutput> output;
    std::unique_ptr<EditorPrompts> prompts;
};

class TranscriptEditorWidget : public QWidget, public TranscriptionObserver {
    Q_OBJECT
public:
    explicit TranscriptEditorWidget(TranscriptionViewModel& controller, QWidget* parent = nullptr);
    TranscriptEditorWidget(TranscriptionViewModel& controller, EditorServices services,
                           QWidget* parent = nullptr);
    ~TranscriptEditorWidget() override;

    // The audio that playback and the waveform read. Unset: the controller's working copy.
    void setAudioFile(std::optional<std::filesystem::path> file);
    std::optional<std::filesystem::path> audioFile() const;

    bool isLocked() const;

    // Ctrl+F: shows the search bar unless locked, a popover is open, a cell is being edited or
    // there are no rows.
    void showSearchBar();
    void closeSearchBar();
    // Opens the waveform popover on a row, hanging from its start or end cell.
    void openPopover(size_t row, editor::ColumnKind anchor);

    // The row operations of the context menu. `row` is the clicked row; absent: the selected one.
    void playRow(size_t row);
    void addRowAfter(std::optional<size_t> row);
    void splitRow(std::optional<size_t> row);
    void mergeSelectedRows();
    void deleteSelectedRows();

    // The context menu for a right click on `row` (absent: the click missed every row); null
    // when it would be empty.
    std::unique_ptr<QMenu> rowMenu(std::optional<size_t> row);

    TranscriptTableView* table() const { return view_; }
    TranscriptTableModel* model() const { return model_; }
    SearchBar* searchBar() const { return searchBar_; }
    WaveformPopup* popup() const;
    RangePlayer* player() const { return player_; }
    const editor::SearchState& search() const { return search_; }
    const editor::WaveformPopoverController& popoverController() const { return popoverCtl_; }
    // The last message shown to the user without a dialog (playback problems).
    QString lastNotice() const;

    void publishedChanged(PublishedProperty property) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool commitCell(size_t row, editor::ColumnKind column, const std::string& typed);
    void writeRows(const std::vector<SpeakerSegment>& rows);
    void applyRowEdit(editor::RowEdit edit);
    void hostUpdate();
    void updateLock();
    void selectRows(const std::vector<size_t>& rows);
    void runSearch(const QString& term);
    void stepSearch(bool forward);
    void placeSearchBar();
    void showNotice(const QString& text);

    void popupPlay(double start, double end);
    void popupConfirm(double start, double end);
    void popupCancel();
    void popupNavigate(bool down, double start, double end);
    void popupSelection(const std::string& session, double start, double end);
    void popupClosed(const std::string& session);
    void dropPopup();

    TranscriptionViewModel& controller_;
    std::unique_ptr<EditorPrompts> prompts_;
    TranscriptTableModel* model_;
    TranscriptTableView* view_;
    SearchBar* searchBar_;
    QLabel* notice_;
    QTimer noticeTimer_;
    RangePlayer* player_;
    editor::WaveformPopoverController popoverCtl_;
    QPointer<WaveformPopup> popup_;
    QTimer navigationTimeout_;
    std::optional<std::filesystem::path> audioFile_;
    std::optional<editor::PendingBodySplit> pendingSplit_;
    editor::SearchState search_;
    bool mutating_ = false;
    bool writing_ = false;
};

}  // namespace vorenta::ui
