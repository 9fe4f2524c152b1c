#pragma once
// The registered speakers ("登録話者管理"): the profiles from the store, reloaded each time the
// sheet is shown, with "名前変更" and "削除" for the selected one. A change the file could not
// take is still shown in the list and said under it.
#include <QDialog>
#include <optional>
#include <string>

#include "core/TranscriptionObserver.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

class RegisteredSpeakersSheet final : public QDialog, private TranscriptionObserver {
    Q_OBJECT
public:
    RegisteredSpeakersSheet(TranscriptionViewModel& vm, QWidget* parent);
    ~RegisteredSpeakersSheet() override;

    QListWidget* list() const { return list_; }
    QWidget* emptyState() const { return empty_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* statusLine() const { return status_; }
    const std::optional<std::string>& selectedId() const { return selectedId_; }
    void select(const std::optional<std::string>& id);

    // The button actions: each opens its alert.
    void askRename();
    void askDelete();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void publishedChanged(PublishedProperty property) override;
    void refresh();
    void saved(bool ok);

    TranscriptionViewModel& vm_;
    std::optional<std::string> selectedId_;
    QStackedWidget* stack_;
    QListWidget* list_;
    QWidget* empty_;
    QPushButton* rename_;
    QPushButton* delete_;
    QPushButton* done_;
    QLabel* status_;
};

}  // namespace vorenta::ui
