/*
 * Builds the settings sheet's four tabs of controls and keeps them in step with the view model's
 * settings in both directions. Each control writes a full copy of the settings with its one field
 * changed. refresh runs at construction and on every settings notification; it reads the settings
 * back into the controls under signal blockers, so filling a control does not loop back into
 * setSettings. Controls are kept in controls_ (and stepper value labels in values_) under the
 * field's name, which refresh and the test accessors look up. The model overlay and the two
 * re-download alerts follow the view model's published flags the same way.
 */
#include "sheets/SettingsSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

#include "core/SheetRules.h"
#include "core/TranscriptionViewModel.h"
#include "mainwindow/DimmingOverlay.h"
#include "sheets/DictionarySheet.h"
#include "sheets/RegisteredSpeakersSheet.h"
#include "sheets/SheetSupport.h"

namespace vorenta::ui {

using namespace sheets;

namespace {

// One page of a tab: a scrolled column of sections.
struct Page {
    QScrollArea* scroll;
    QVBoxLayout* column;
};
// widgetResizable makes the content column follow the viewport's width, so sections stretch across
// the page and only the height scrolls, with the vertical bar always shown.
Page makePage() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(16);
    scroll->setWidget(content);
    return {scroll, column};
}

// Adds a titled sub-layout to a page column and returns it for the caller to fill.
// page->parentWidget() is the content widget, because makePage created the column on that widget.
QVBoxLayout* addSection(QVBoxLayout* page, const QString& title) {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(sectionHeader(title, page->parentWidget()));
    // Attaching the section here is what lets later section->parentWidget() calls in toggle and
    // stepper find the content widget; a layout not yet inside another has no parent widget to
    // report.
    page->addLayout(section);
    return section;
}

// Starts a labelled row and returns it so a control can be appended after the label. The row is
// already attached, so widgets added later land in the section.
QHBoxLayout* addRow(QVBoxLayout* section, const QString& label, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    section->addLayout(row);
    return row;
}

}  // namespace

SettingsSheet::SettingsSheet(TranscriptionViewModel& vm, QWidget* parent)
    : QDialog(parent), vm_(vm) {
    setObjectName(QStringLiteral("settingsSheet"));
    setWindowTitle(QStringLiteral("設定"));
    setWindowModality(Qt::WindowModal);
    // 480 by 500 for the tabs, plus the 15-pixel outer margin on each side (30 in each direction)
    // and a further 40 in height, gives a fixed 510 by 570.
    setFixedSize(480 + 30, 500 + 30 + 40);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 15, 15, 15);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    outer->addWidget(tabs);

    // Every control writes the whole settings value with its one change.
    auto change = [this](std::function<void(TranscriptionSettings&)> edit) {
        // Read-modify-write of the whole value: turning ノイズ除去 off copies the current settings,
        // sets only reduceNoise to false and hands the copy to setSettings, so every other field
        // keeps its current value.
        TranscriptionSettings next = vm_.settings();
        edit(next);
        vm_.setSettings(next);
    };
    // toggle, stepper and picker are build-time helpers; each registers its control under the
    // field name, so refresh can find it with controls_.at.
    auto toggle = [&](QVBoxLayout* section, const QString& name, const QString& text,
                      bool TranscriptionSettings::*field) {
        auto* box = new QCheckBox(text, section->parentWidget());
        box->setObjectName(name);
        // change and field are copied into the slot because the builder lambdas that hold them end
        // with the constructor. toggled also fires on a programmatic setChecked, which is why
        // refresh blocks it.
        connect(box, &QCheckBox::toggled, this,
                [change, field](bool on) { change([&](auto& s) { s.*field = on; }); });
        section->addWidget(box);
        controls_[name] = box;
    };
    auto stepper = [&](QVBoxLayout* section, const QString& name, const QString& text,
                       IntRange range, int TranscriptionSettings::*field) {
        // The row gets its own widget so that refresh can enable or disable the label, the value
        // text and the spin box together through the spin box's parentWidget.
        auto* rowWidget = new QWidget(section->parentWidget());
        rowWidget->setObjectName(name + QStringLiteral("Row"));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(text, rowWidget));
        // Left empty here; refresh fills it with the formatted value, e.g. chunkDurationText for
        // the chunk length.
        QLabel* value = secondaryLabel(QString(), rowWidget);
        value->setWordWrap(false);
        row->addWidget(value);
        auto* spin = new QSpinBox(rowWidget);
        spin->setObjectName(name);
        // QSpinBox keeps its value inside these bounds, so refresh's setValue clamps a stored
        // value that lies outside them.
        spin->setRange(range.min, range.max);
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        spin->setFixedWidth(60);
        row->addWidget(spin);
        row->addStretch();
        // valueChanged fires on every arrow step and typed digit, so each one writes the settings.
        connect(spin, &QSpinBox::valueChanged, this,
                [change, field](int v) { change([&](auto& s) { s.*field = v; }); });
        section->addWidget(rowWidget);
        controls_[name] = spin;
        values_[name] = value;
    };
    // picker only creates and registers the combo; each caller adds the items and the activated
    // connection, since each combo stores a different enum.
    auto picker = [&](QHBoxLayout* row, QWidget* parent, const QString& name) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(name);
        row->addWidget(combo);
        row->addStretch();
        controls_[name] = combo;
        return combo;
    };

    // 話者分離
    {
        Page page = makePage();
        QWidget* w = page.scroll->widget();
        QVBoxLayout* sec = addSection(page.column, QStringLiteral("話者分離"));
        QComboBox* method =
            picker(addRow(sec, QStringLiteral("手法"), w), w, QStringLiteral("diarizationMethod"));
        // Each item carries its enum value as an int in the item data; the activated slot casts it
        // back, and refresh finds the item with findData.
        for (const auto& c : kDiarizationMethods)
            method->addItem(q(std::string(c.label)), static_cast<int>(c.value));
        // activated is emitted only for a choice the user makes, so refresh's setCurrentIndex
        // never writes the settings back.
        connect(method, &QComboBox::activated, this, [change, method](int i) {
            const auto v = static_cast<DiarizationMethod>(method->itemData(i).toInt());
            change([v](auto& s) { s.diarizationMethod = v; });
        });
        toggle(sec, QStringLiteral("priorKnownSpeaker"), QStringLiteral("登録話者に優先割り当て"),
               &TranscriptionSettings::priorKnownSpeaker);
        toggle(sec, QStringLiteral("enhancedDiarization"), QStringLiteral("話者分離の精度向上"),
               &TranscriptionSettings::enhancedDiarization);
        page.column->addStretch();
        tabs->addTab(page.scroll, QIcon::fromTheme(QStringLiteral("audio-x-generic")),
                     QStringLiteral("話者分離"));
    }
    // 文字起こし
    {
        Page page = makePage();
        QWidget* w = page.scroll->widget();
        QVBoxLayout* split = addSection(page.column, QStringLiteral("音声分割"));
        stepper(split, QStringLiteral("chunkDurationMinutes"), QStringLiteral("音声分割時間"),
                kChunkDurationMinutesRange, &TranscriptionSettings::chunkDurationMinutes);
        QVBoxLayout* sec = addSection(page.column, QStringLiteral("文字起こし"));
        toggle(sec, QStringLiteral("singleLanguageTranscription"),
               QStringLiteral("単一言語で文字起こし"),
               &TranscriptionSettings::singleLanguageTranscription);
        QComboBox* language = picker(addRow(sec, QStringLiteral("言語"), w), w,
                                     QStringLiteral("transcriptionLanguage"));
        for (const auto& c : kTranscriptionLanguages)
            language->addItem(q(std::string(c.label)), static_cast<int>(c.value));
        connect(language, &QComboBox::activated, this, [change, language](int i) {
            const auto v = static_cast<TranscriptionLanguage>(language->itemData(i).toInt());
            change([v](auto& s) { s.transcriptionLanguage = v; });
        });
        toggle(sec, QStringLiteral("reduceNoise"), QStringLiteral("ノイズ除去"),
               &TranscriptionSettings::reduceNoise);
        toggle(sec, QStringLiteral("devideTranscription"), QStringLiteral("句点で文を分割"),
               &TranscriptionSettings::devideTranscription);
        toggle(sec, QStringLiteral("devideTranscription2"),
               QStringLiteral("指定長以上の読点で文を分割"),
               &TranscriptionSettings::devideTranscription2);
        stepper(sec, QStringLiteral("devideMinLength"), QStringLiteral("読点分割文字数"),
                kDevideMinLengthRange, &TranscriptionSettings::devideMinLength);
        toggle(sec, QStringLiteral("aiPunctuationCompletion"), QStringLiteral("AI句読点補完"),
               &TranscriptionSettings::aiPunctuationCompletion);

        QVBoxLayout* modelSec = addSection(page.column, QStringLiteral("モデル"));
        auto* row = new QHBoxLayout;
        modelSec->addLayout(row);
        auto* model = new QComboBox(w);
        model->setObjectName(QStringLiteral("whisperModel"));
        // Here the item data is the model's name string, not an enum. That is why setPick has a
        // string fallback for names missing from this list.
        for (auto name : kAvailableWhisperModels)
            model->addItem(q(std::string(whisperModelDisplayName(name))), q(std::string(name)));
        connect(model, &QComboBox::activated, this, [change, model](int i) {
            const std::string name = s(model->itemData(i).toString());
            // Model and transcriber type are written in one settings change, so the stored value
            // never holds one without the other.
            change([&](auto& st) {
                st.whisperModel = name;
                st.transcriberType = TranscriptionSettings::transcriberTypeFor(name);
            });
        });
        // Registered by hand because this combo shares its row with the re-download button instead
        // of going through picker.
        controls_[QStringLiteral("whisperModel")] = model;
        row->addWidget(model);
        redownload_ = new QPushButton(QStringLiteral("再ダウンロード"), w);
        redownload_->setObjectName(QStringLiteral("redownloadButton"));
        // This only asks the view model; the confirmation alert appears when the view model
        // publishes its flag, through refreshModelAlerts.
        connect(redownload_, &QPushButton::clicked, this, [this] { vm_.askModelRedownload(); });
        row->addWidget(redownload_);
        row->addStretch();
        modelSec->addWidget(secondaryLabel(
            QStringLiteral("新たなモデルを選択した場合は再ダウンロードが必要です。"), w, true));
        page.column->addStretch();
        tabs->addTab(page.scroll, QIcon::fromTheme(QStringLiteral("audio-x-generic")),
                     QStringLiteral("文字起こし"));
    }
    // 保存
    {
        Page page = makePage();
        QWidget* w = page.scroll->widget();
        QVBoxLayout* json = addSection(page.column, QStringLiteral("JSON保存"));
        toggle(json, QStringLiteral("includeAudioMetadata"),
               QStringLiteral("出力に音響特徴量を含める"),
               &TranscriptionSettings::includeAudioMetadata);
        QVBoxLayout* md = addSection(page.column, QStringLiteral("Markdown保存"));
        QComboBox* pause = picker(addRow(md, QStringLiteral("発話結合"), w), w,
                                  QStringLiteral("markdownPauseGroupStrength"));
        for (const auto& c : kMarkdownPauseGroupStrengths)
            pause->addItem(q(std::string(c.label)), static_cast<int>(c.value));
        connect(pause, &QComboBox::activated, this, [change, pause](int i) {
            const auto v = static_cast<MarkdownPauseGroupStrength>(pause->itemData(i).toInt());
            change([v](auto& s) { s.markdownPauseGroupStrength = v; });
        });
        toggle(md, QStringLiteral("markdownShowLowConfidenceWarning"),
               QStringLiteral("話者信頼度警告を出力する"),
               &TranscriptionSettings::markdownShowLowConfidenceWarning);
        page.column->addStretch();
        tabs->addTab(page.scroll, QIcon::fromTheme(QStringLiteral("document-save")),
                     QStringLiteral("保存"));
    }
    // 管理
    {
        Page page = makePage();
        QWidget* w = page.scroll->widget();
        QVBoxLayout* sec = addSection(page.column, QStringLiteral("管理"));
        auto* row = new QHBoxLayout;
        dictionary_ = new QPushButton(QStringLiteral("カスタム辞書編集"), w);
        dictionary_->setObjectName(QStringLiteral("dictionaryButton"));
        speakers_ = new QPushButton(QStringLiteral("登録話者管理"), w);
        speakers_->setObjectName(QStringLiteral("speakersButton"));
        row->addWidget(dictionary_);
        row->addWidget(speakers_);
        row->addStretch();
        sec->addLayout(row);
        connect(dictionary_, &QPushButton::clicked, this, &SettingsSheet::openDictionary);
        connect(speakers_, &QPushButton::clicked, this, &SettingsSheet::openSpeakers);
        toggle(sec, QStringLiteral("checkForUpdatesKey"), QStringLiteral("起動時に更新を確認する"),
               &TranscriptionSettings::checkForUpdatesKey);
        page.column->addStretch();
        tabs->addTab(page.scroll, QIcon::fromTheme(QStringLiteral("preferences-system")),
                     QStringLiteral("管理"));
    }

    auto* buttons = new QDialogButtonBox(this);
    done_ = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done_->setObjectName(QStringLiteral("doneButton"));
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(buttons);

    // The overlay covers the sheet while a model downloads. It holds an indeterminate bar (range 0
    // to 0) and the message set in refreshOverlay, and it starts hidden until the view model
    // reports a download.
    overlay_ = new DimmingOverlay(this);
    overlay_->setObjectName(QStringLiteral("settingsOverlay"));
    auto* busy = new QProgressBar(overlay_->card());
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(120);
    overlay_->cardLayout()->addWidget(busy, 0, Qt::AlignHCenter);
    overlayText_ = secondaryLabel(QString(), overlay_->card(), true);
    overlayText_->setObjectName(QStringLiteral("settingsOverlayText"));
    overlay_->cardLayout()->addWidget(overlayText_, 0, Qt::AlignHCenter);
    overlay_->hide();

    // The sheet registers first and then reads the current state, so the controls, the overlay and
    // any pending alert match the view model from the start.
    vm_.addObserver(this);
    refresh();
    refreshOverlay();
    refreshModelAlerts();
}

SettingsSheet::~SettingsSheet() {
    // Unregisters so the view model does not notify a destroyed sheet.
    vm_.removeObserver(this);
}

// Returns nullptr for a name under which no control was registered.
QWidget* SettingsSheet::control(const QString& setting) const {
    const auto it = controls_.find(setting);
    return it == controls_.end() ? nullptr : it->second;
}

QLabel* SettingsSheet::valueText(const QString& setting) const {
    const auto it = values_.find(setting);
    return it == values_.end() ? nullptr : it->second;
}

// Only the three properties this sheet shows are handled; an overlay change re-checks the alerts
// as well as the overlay.
void SettingsSheet::publishedChanged(PublishedProperty property) {
    switch (property) {
        case PublishedProperty::settings:
            refresh();
            break;
        case PublishedProperty::modelOverlay:
            refreshOverlay();
            refreshModelAlerts();
            break;
        case PublishedProperty::modelAlerts:
            refreshModelAlerts();
            break;
        default:
            break;
    }
}

// Writes every stored setting into its control, then recomputes which controls are enabled. Each
// name must match one registered in the constructor, since controls_.at throws for an unknown key.
void SettingsSheet::refresh() {
    const TranscriptionSettings& st = vm_.settings();
    auto setCheck = [this](const char* name, bool on) {
        auto* box = static_cast<QCheckBox*>(controls_.at(QLatin1String(name)));
        // Blocking the signal keeps setChecked from firing toggled, which would call change and
        // write the settings again from inside a settings notification.
        const QSignalBlocker block(box);
        box->setChecked(on);
    };
    auto setSpin = [this](const char* name, int v, const std::string& text) {
        auto* spin = static_cast<QSpinBox*>(controls_.at(QLatin1String(name)));
        const QSignalBlocker block(spin);
        spin->setValue(v);
        values_.at(QLatin1String(name))->setText(q(text));
    };
    auto setPick = [this](const char* name, const QVariant& data) {
        auto* combo = static_cast<QComboBox*>(controls_.at(QLatin1String(name)));
        const QSignalBlocker block(combo);
        // findData gives -1 when no item carries the value. For an int value that index is passed
        // on unchanged, which leaves the combo showing no selection.
        int i = combo->findData(data);
        if (i < 0 && data.typeId() == QMetaType::QString) {
            // A model name outside the list (written by another version): shown by its name.
            combo->addItem(data.toString(), data);
            // The added item stays in the combo, so a later refresh with the same name finds it
            // with findData and does not add it twice.
            i = combo->count() - 1;
        }
        combo->setCurrentIndex(i);
    };
    setPick("diarizationMethod", static_cast<int>(st.diarizationMethod));
    setCheck("priorKnownSpeaker", st.priorKnownSpeaker);
    setCheck("enhancedDiarization", st.enhancedDiarization);
    setSpin("chunkDurationMinutes", st.chunkDurationMinutes,
            chunkDurationText(st.chunkDurationMinutes));
    setCheck("singleLanguageTranscription", st.singleLanguageTranscription);
    setPick("transcriptionLanguage", static_cast<int>(st.transcriptionLanguage));
    setCheck("reduceNoise", st.reduceNoise);
    setCheck("devideTranscription", st.devideTranscription);
    setCheck("devideTranscription2", st.devideTranscription2);
    setSpin("devideMinLength", st.devideMinLength, devideMinLengthText(st.devideMinLength));
    setCheck("aiPunctuationCompletion", st.aiPunctuationCompletion);
    setPick("whisperModel", q(st.whisperModel));
    setCheck("includeAudioMetadata", st.includeAudioMetadata);
    setPick("markdownPauseGroupStrength", static_cast<int>(st.markdownPauseGroupStrength));
    setCheck("markdownShowLowConfidenceWarning", st.markdownShowLowConfidenceWarning);
    setCheck("checkForUpdatesKey", st.checkForUpdatesKey);

    // Enabled states come from settingsControlsEnabled, so they follow the same settings value
    // that was just written into the controls.
    const SettingsControlsEnabled e = settingsControlsEnabled(st);
    controls_.at(QStringLiteral("enhancedDiarization"))->setEnabled(e.enhancedDiarization);
    controls_.at(QStringLiteral("devideTranscription2"))->setEnabled(e.devideTranscription2);
    // The spin box's parent is the row widget made in stepper, so its label and value text are
    // disabled with it.
    controls_.at(QStringLiteral("devideMinLength"))->parentWidget()->setEnabled(e.devideMinLength);
    controls_.at(QStringLiteral("transcriptionLanguage"))->setEnabled(e.transcriptionLanguage);
}

void SettingsSheet::refreshOverlay() {
    const auto& o = vm_.modelOverlay();
    overlayText_->setText(q(settingsOverlayText(o.modelDownloadingMessage)));
    overlay_->setVisible(o.showModelDownloading);
    // raise keeps the shown overlay above the tabs and buttons.
    if (o.showModelDownloading) overlay_->raise();
}

void SettingsSheet::refreshModelAlerts() {
    // The shown flags stop a second alert from opening while the view model's flag stays set and
    // further notifications arrive. Each flag is cleared in its alert's actions, so the next time
    // the flag is raised a new alert opens.
    if (vm_.showModelRedownloadConfirm() && !confirmShown_) {
        confirmShown_ = true;
        openAlert(this, QStringLiteral("redownloadConfirm"),
                  QStringLiteral("モデルを削除して再ダウンロードします。\nよろしいですか？"),
                  QString(),
                  {{QStringLiteral("いいえ"), QMessageBox::RejectRole,
                    [this] {
                        confirmShown_ = false;
                        vm_.dismissModelRedownloadConfirm();
                    }},
                   {QStringLiteral("はい"), QMessageBox::AcceptRole, [this] {
                        confirmShown_ = false;
                        vm_.confirmModelRedownload(true, true);
                    }}});
    }
    if (vm_.showModelRedownloadComplete() && !completeShown_) {
        completeShown_ = true;
        openAlert(this, QStringLiteral("redownloadComplete"), QStringLiteral("ダウンロード完了"),
                  QStringLiteral("モデルのダウンロードが完了しました。"),
                  {{QStringLiteral("OK"), QMessageBox::RejectRole, [this] {
                        completeShown_ = false;
                        vm_.acknowledgeModelRedownloadComplete();
                    }}});
    }
}

void SettingsSheet::openDictionary() {
    auto* sheet = new DictionarySheet(vm_, this);
    // The editor is deleted on close, and open shows it window-modal over the settings sheet
    // without blocking.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the editor puts the dictionary into every row of the open transcript.
    connect(sheet, &QDialog::finished, this, [this] { vm_.reapplyCustomDictionary(); });
    sheet->open();
}

void SettingsSheet::openSpeakers() {
    // Unlike openDictionary, nothing runs here when the speakers sheet closes.
    auto* sheet = new RegisteredSpeakersSheet(vm_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

}  // namespace vorenta::ui
