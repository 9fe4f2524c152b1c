#pragma once
// The dictionary editor: the entries (word left, reading right) with a filter, the count line,
// "追加" / "編集" / "削除" and "閉じる"; and the entry form shown over it. Every change goes
// through the controller, which saves the file at once; a save that failed is said under the
// list while the change stays in memory. Whoever opens the sheet re-applies the dictionary to
// the rows when it closes.
#include <QDialog>
#include <optional>
#include <string>

#include "core/TranscriptionObserver.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

// The form for one entry ("項目を追加" / "項目を編集"). "保存" asks the controller to store the
// entry; a refusal is shown in the "入力エラー" alert and the form stays open as it is.
class DictionaryEntryForm final : public QDialog {
    Q_OBJECT
public:
    // `editedId` empty (or naming no entry) for a new entry.
    DictionaryEntryForm(TranscriptionViewModel& vm, const std::string& editedId, QWidget* parent);
    QLineEdit* wordField() const { return word_; }
    QLineEdit* readingField() const { return reading_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void wordEdited(const QString& text);
    void readingEdited(const QString& text);
    void updateSave();
    void trySave();

    TranscriptionViewModel& vm_;
    std::string editedId_;
    std::string proposal_;  // the reading last proposed from the word
    QLineEdit* word_;
    QLineEdit* reading_;
    QPushButton* save_;
    QPushButton* cancel_;
};

class DictionarySheet final : public QDialog, private TranscriptionObserver {
    Q_OBJECT
public:
    DictionarySheet(TranscriptionViewModel& vm, QWidget* parent);
    ~DictionarySheet() override;

    QListWidget* list() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* countLine() const { return count_; }
    QLabel* saveErrorLine() const { return saveError_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* closeButton() const { return close_; }
    // The selected entry's id (it may name an entry that is gone).
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    void select(const std::optional<std::string>& id);

    // The button actions (the buttons call these).
    void addEntry();
    void editEntry();
    void deleteEntry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void publishedChanged(PublishedProperty property) override;
    void refresh();
    void openForm(const std::string& editedId);

    TranscriptionViewModel& vm_;
    std::optional<std::string> selectedId_;
    QLineEdit* filter_;
    QListWidget* list_;
    QLabel* count_;
    QLabel* saveError_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
    QPushButton* close_;
};

}  // namespace vorenta::ui
