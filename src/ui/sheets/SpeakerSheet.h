#pragma once
// The speaker sheet ("話者の編集"): the merge preview with its stepper, the cluster rows with
// their confidence badges, one row per speaker name with a check box and a name field, "完了"
// (renames the rows) and "保存" (registers the checked speakers, then renames). Nothing changes
// before "この統合を確定する", "完了" or "保存"; all state starts anew with each sheet.
#include <QDialog>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "speakers/SpeakerMerge.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

class SpeakerSheet final : public QDialog {
    Q_OBJECT
public:
    SpeakerSheet(TranscriptionViewModel& vm, QWidget* parent);

    QSpinBox* mergeStepper() const { return stepper_; }
    QWidget* mergeSection() const { return mergeSection_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLine() const { return status_; }
    // The name field and check box of a speaker name.
    QLineEdit* nameField(const std::string& name) const;
    QToolButton* checkBox(const std::string& name) const;
    // The preview's cluster rows, top to bottom (each holds labels named "clusterName",
    // "clusterBadge", "clusterMembers").
    std::vector<QWidget*> clusterRows() const;
    const std::optional<SpeakerMergeResult>& mergeResult() const { return mergeResult_; }
    const std::set<std::string>& checkedNames() const { return checked_; }

    void showPreview();
    void confirmMerge();
    void finish();   // "完了"
    void saveAll();  // "保存"

private:
    void rebuild();
    void toggleChecked(const std::string& name);

    TranscriptionViewModel& vm_;
    std::vector<std::string> names_;
    std::map<std::string, std::string> nameEdits_;
    std::set<std::string> checked_;
    std::optional<SpeakerMergeResult> mergeResult_;

    QWidget* mergeSection_;
    QSpinBox* stepper_;
    QPushButton* preview_;
    QWidget* clusters_;
    QVBoxLayout* clusterList_;
    QPushButton* reset_;
    QPushButton* confirm_;
    QWidget* namesBox_;
    QVBoxLayout* nameList_;
    QLabel* status_;
    QPushButton* done_;
    QPushButton* save_;
    std::map<std::string, QLineEdit*> fields_;
    std::map<std::string, QToolButton*> boxes_;
};

// The confidence badge: "87%" on a tinted background (green / orange / red).
QLabel* confidenceBadge(float confidence, QWidget* parent);

}  // namespace vorenta::ui
