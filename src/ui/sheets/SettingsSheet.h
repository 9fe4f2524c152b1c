#pragma once
// The settings window: four tabs whose controls are bound to the controller's settings (every
// change is written at once through setSettings), the model re-download with its two alerts and
// its overlay, and the buttons that open the dictionary editor and the registered speakers.
// "Done" closes it. A window-modal sheet over the main window.
#include <QDialog>
#include <map>

#include "core/TranscriptionObserver.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QProgressBar;

namespace vorenta {
class TranscriptionViewModel;
}

namespace vorenta::ui {

class DimmingOverlay;

class SettingsSheet final : public QDialog, private TranscriptionObserver {
    Q_OBJECT
public:
    SettingsSheet(TranscriptionViewModel& vm, QWidget* parent);
    ~SettingsSheet() override;

    // The control bound to a setting (its property name), for tests.
    QWidget* control(const QString& setting) const;
    QLabel* valueText(const QString& setting) const;
    QPushButton* redownloadButton() const { return redownload_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* dictionaryButton() const { return dictionary_; }
    QPushButton* speakersButton() const { return speakers_; }
    DimmingOverlay* overlay() const { return overlay_; }
    QLabel* overlayText() const { return overlayText_; }

private:
    void publishedChanged(PublishedProperty property) override;
    void refresh();
    void refreshModelAlerts();
    void refreshOverlay();
    void openDictionary();
    void openSpeakers();

    TranscriptionViewModel& vm_;
    std::map<QString, QWidget*> controls_;
    std::map<QString, QLabel*> values_;
    QPushButton* redownload_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* dictionary_ = nullptr;
    QPushButton* speakers_ = nullptr;
    DimmingOverlay* overlay_ = nullptr;
    QLabel* overlayText_ = nullptr;
    bool confirmShown_ = false;
    bool completeShown_ = false;
};

}  // namespace vorenta::ui
