// The settings window over a real settings file: every control shows and writes its setting at
// once, the dependent controls follow their switches and keep their values, the steppers stop at
// their ranges, the model picker only stores the choice, and the re-download asks first.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "SheetFixture.h"
#include "mainwindow/DimmingOverlay.h"
#include "sheets/DictionarySheet.h"
#include "sheets/RegisteredSpeakersSheet.h"
#include "sheets/SettingsSheet.h"

using namespace vorenta;
using vorenta::test::SheetFixture;
using vorenta::ui::SettingsSheet;

// Each slot makes a fresh SheetFixture, so settings written in one test never reach another.
class SettingsSheetTest : public QObject {
    Q_OBJECT
private slots:
    void togglesShowAndWriteTheirSetting();
    void pickersAndSteppersWriteTheirSetting();
    void controlsFollowAChangeMadeElsewhere();
    void dependentControlsAreDisabledAndKeepTheirValues();
    void modelPickerShowsDisplayNamesAndOnlyStoresTheChoice();
    void redownloadAsksFirst();
    void manageButtonsOpenTheirSheetsAndDoneCloses();
};

void SettingsSheetTest::togglesShowAndWriteTheirSetting() {
    SheetFixture f;
    SettingsSheet sheet(*f.vm, nullptr);
    // The control's object name is paired with a pointer to the matching bool member, so one loop
    // can read any toggle's setting through .*.
    struct Case {
        const char* name;
        bool TranscriptionSettings::*field;
    };
    const Case cases[] = {
        {"priorKnownSpeaker", &TranscriptionSettings::priorKnownSpeaker},
        {"enhancedDiarization", &TranscriptionSettings::enhancedDiarization},
        {"singleLanguageTranscription", &TranscriptionSettings::singleLanguageTranscription},
        {"reduceNoise", &TranscriptionSettings::reduceNoise},
        {"devideTranscription", &TranscriptionSettings::devideTranscription},
        {"devideTranscription2", &TranscriptionSettings::devideTranscription2},
        {"aiPunctuationCompletion", &TranscriptionSettings::aiPunctuationCompletion},
        {"includeAudioMetadata", &TranscriptionSettings::includeAudioMetadata},
        {"markdownShowLowConfidenceWarning",
         &TranscriptionSettings::markdownShowLowConfidenceWarning},
        {"checkForUpdatesKey", &TranscriptionSettings::checkForUpdatesKey},
    };
    for (const auto& c : cases) {
        auto* box = qobject_cast<QCheckBox*>(sheet.control(QLatin1String(c.name)));
        QVERIFY2(box, c.name);
        // The expected state is read from the view model rather than hard-coded, so a change to a
        // default does not break the case.
        const bool before = f.vm->settings().*c.field;
        QCOMPARE(box->isChecked(), before);
        QVERIFY2(box->isEnabled(), c.name);  // the switches others depend on start on
        box->click();
        QVERIFY2(f.vm->settings().*c.field == !before, c.name);
        // f.stored reads the key from the settings file, so this checks that the click was written
        // at once, not only held in memory.
        QVERIFY2(f.stored(c.name) == nlohmann::json(!before), c.name);
        // Restoring matters because some switches disable others. Leaving one flipped could make a
        // later case's box disabled, which the check on isEnabled would then catch.
        box->click();  // back, so that the next case starts from the defaults
        QVERIFY2(f.stored(c.name) == nlohmann::json(before), c.name);
    }
}

void SettingsSheetTest::pickersAndSteppersWriteTheirSetting() {
    SheetFixture f;
    SettingsSheet sheet(*f.vm, nullptr);
    // Each pick names the combo box, the item text to find, and the JSON value expected in the
    // file. The two language entries show that 自動判別 is stored as an empty string.
    struct Pick {
        const char* name;
        const char* label;
        nlohmann::json stored;
    };
    const Pick picks[] = {
        {"diarizationMethod", "LS-EEND", "lseend"},
        {"transcriptionLanguage", "韓国語", "ko"},
        {"transcriptionLanguage", "自動判別", ""},
        {"markdownPauseGroupStrength", "弱（0.0秒）", "weak"},
        {"whisperModel", "高精度モデル", "large-v3"},
    };
    for (const auto& p : picks) {
        auto* combo = qobject_cast<QComboBox*>(sheet.control(QLatin1String(p.name)));
        QVERIFY2(combo, p.name);
        const int i = combo->findText(QString::fromUtf8(p.label));
        QVERIFY2(i >= 0, p.label);
        combo->setCurrentIndex(i);
        // In Qt, setCurrentIndex alone does not emit activated, which fires only on a user's
        // choice. Emitting it here stands in for that choice, because the sheet writes on
        // activated.
        emit combo->activated(i);
        QVERIFY2(f.stored(p.name) == p.stored, p.label);
    }
    // After the picks, which include the high-accuracy model, the transcriber type is expected to
    // be whisper.
    QCOMPARE(f.vm->settings().transcriberType, TranscriberType::whisper);

    // A step holds the value typed, the value the spin box keeps after clamping, and the text
    // shown beside it.
    struct Step {
        const char* name;
        int typed, kept;
        const char* text;
    };
    // The ranges are 3 to 20 minutes and 10 to 50 characters. Typing 99 keeps 20, 0 keeps 3, 51
    // keeps 50 and 9 keeps 10, and the stored value is the clamped one.
    const Step steps[] = {
        {"chunkDurationMinutes", 7, 7, "7 分"}, {"chunkDurationMinutes", 99, 20, "20 分"},
        {"chunkDurationMinutes", 0, 3, "3 分"}, {"devideMinLength", 49, 49, "49 文字"},
        {"devideMinLength", 51, 50, "50 文字"}, {"devideMinLength", 9, 10, "10 文字"},
    };
    for (const auto& st : steps) {
        auto* spin = qobject_cast<QSpinBox*>(sheet.control(QLatin1String(st.name)));
        QVERIFY2(spin, st.name);
        // QSpinBox clamps setValue to its range, so the value written to the file is the kept
        // value, not the typed one.
        spin->setValue(st.typed);
        QCOMPARE(spin->value(), st.kept);
        QVERIFY2(f.stored(st.name) == nlohmann::json(st.kept), st.text);
        QCOMPARE(sheet.valueText(QLatin1String(st.name))->text(), QString::fromUtf8(st.text));
    }
    // The arrows stop at the ends too.
    auto* chunk = qobject_cast<QSpinBox*>(sheet.control(QStringLiteral("chunkDurationMinutes")));
    // At the maximum of 20, stepUp leaves the value and the setting at 20.
    chunk->setValue(20);
    chunk->stepUp();
    QCOMPARE(f.vm->settings().chunkDurationMinutes, 20);
}

void SettingsSheetTest::controlsFollowAChangeMadeElsewhere() {
    SheetFixture f;
    SettingsSheet sheet(*f.vm, nullptr);
    // The defaults, 20 minutes and 25 characters, are shown before anything changes.
    QCOMPARE(sheet.valueText(QStringLiteral("chunkDurationMinutes"))->text(),
             QStringLiteral("20 分"));
    QCOMPARE(sheet.valueText(QStringLiteral("devideMinLength"))->text(), QStringLiteral("25 文字"));
    // The settings are changed through the view model rather than through the sheet, so the sheet
    // must update its controls from that notification.
    TranscriptionSettings s = f.vm->settings();
    s.reduceNoise = true;
    s.chunkDurationMinutes = 5;
    s.transcriptionLanguage = TranscriptionLanguage::french;
    s.markdownPauseGroupStrength = MarkdownPauseGroupStrength::strong;
    s.whisperModel = "large-v3";
    f.vm->setSettings(s);
    QVERIFY(qobject_cast<QCheckBox*>(sheet.control(QStringLiteral("reduceNoise")))->isChecked());
    QCOMPARE(
        qobject_cast<QSpinBox*>(sheet.control(QStringLiteral("chunkDurationMinutes")))->value(), 5);
    QCOMPARE(sheet.valueText(QStringLiteral("chunkDurationMinutes"))->text(),
             QStringLiteral("5 分"));
    QCOMPARE(qobject_cast<QComboBox*>(sheet.control(QStringLiteral("transcriptionLanguage")))
                 ->currentText(),
             QStringLiteral("フランス語"));
    QCOMPARE(qobject_cast<QComboBox*>(sheet.control(QStringLiteral("markdownPauseGroupStrength")))
                 ->currentText(),
             QStringLiteral("強（2.0秒）"));
    QCOMPARE(qobject_cast<QComboBox*>(sheet.control(QStringLiteral("whisperModel")))->currentText(),
             QStringLiteral("高精度モデル"));
    // Showing a change writes nothing back.
    QVERIFY(f.stored("devideMinLength").is_null());
}

// The settings are set before the sheet is built, so it must start from them: divide2 on, minimum
// length 33, German.
void SettingsSheetTest::dependentControlsAreDisabledAndKeepTheirValues() {
    SheetFixture f;
    TranscriptionSettings s = f.vm->settings();
    s.devideTranscription2 = true;
    s.devideMinLength = 33;
    s.transcriptionLanguage = TranscriptionLanguage::german;
    f.vm->setSettings(s);
    SettingsSheet sheet(*f.vm, nullptr);
    sheet.show();
    auto* devide = qobject_cast<QCheckBox*>(sheet.control(QStringLiteral("devideTranscription")));
    auto* single =
        qobject_cast<QCheckBox*>(sheet.control(QStringLiteral("singleLanguageTranscription")));
    QWidget* enhanced = sheet.control(QStringLiteral("enhancedDiarization"));
    auto* devide2 = qobject_cast<QCheckBox*>(sheet.control(QStringLiteral("devideTranscription2")));
    auto* minLength = qobject_cast<QSpinBox*>(sheet.control(QStringLiteral("devideMinLength")));
    auto* language =
        qobject_cast<QComboBox*>(sheet.control(QStringLiteral("transcriptionLanguage")));
    // The row that holds the minimum-length stepper and its label is found by object name and must
    // be disabled along with the stepper.
    QWidget* minLengthRow = sheet.findChild<QWidget*>(QStringLiteral("devideMinLengthRow"));
    QVERIFY(minLengthRow);

    // Turning on devideTranscription disables enhanced diarization, devideTranscription2 and the
    // minimum-length row, but leaves the language picker alone. The disabled controls still show
    // their values.
    devide->click();
    QVERIFY(!enhanced->isEnabled());
    QVERIFY(!devide2->isEnabled());
    QVERIFY(!minLengthRow->isEnabled());
    QVERIFY(!minLength->isEnabled());
    QVERIFY(language->isEnabled());
    QVERIFY(devide2->isChecked());
    QCOMPARE(minLength->value(), 33);
    // Switching it off again enables them and leaves the stored 33 and devideTranscription2
    // untouched.
    devide->click();
    QVERIFY(enhanced->isEnabled() && devide2->isEnabled() && minLengthRow->isEnabled());
    QCOMPARE(f.vm->settings().devideMinLength, 33);
    QVERIFY(f.vm->settings().devideTranscription2);

    // Single-language transcription disables only the language picker, which still shows ドイツ語.
    // Enhanced diarization stays enabled.
    single->click();
    QVERIFY(!language->isEnabled());
    QCOMPARE(language->currentText(), QStringLiteral("ドイツ語"));
    QVERIFY(enhanced->isEnabled());
    single->click();
    QVERIFY(language->isEnabled());
    QCOMPARE(f.vm->settings().transcriptionLanguage, TranscriptionLanguage::german);
}

// The picker lists three display names in a fixed order, and the default is the first one.
void SettingsSheetTest::modelPickerShowsDisplayNamesAndOnlyStoresTheChoice() {
    SheetFixture f;
    SettingsSheet sheet(*f.vm, nullptr);
    auto* model = qobject_cast<QComboBox*>(sheet.control(QStringLiteral("whisperModel")));
    QStringList labels;
    for (int i = 0; i < model->count(); ++i) labels << model->itemText(i);
    QCOMPARE(labels,
             (QStringList{QStringLiteral("システム音声認識（英語のみ）"),
                          QStringLiteral("量子化モデル（推奨）"), QStringLiteral("高精度モデル")}));
    QCOMPARE(model->currentText(), QStringLiteral("システム音声認識（英語のみ）"));
    QVERIFY(sheet.findChild<QLabel*>() != nullptr);
    bool noteFound = false;
    // The note about re-downloading must be the exact text of some label on the sheet.
    for (QLabel* l : sheet.findChildren<QLabel*>())
        noteFound |=
            l->text() == QStringLiteral("新たなモデルを選択した場合は再ダウンロードが必要です。");
    QVERIFY(noteFound);

    sheet.show();
    test::grabIfAsked(&sheet, "settings-diarization.png");
    // Switches to the second tab so the second screenshot shows the transcription settings.
    sheet.findChild<QTabWidget*>(QStringLiteral("settingsTabs"))->setCurrentIndex(1);
    test::grabIfAsked(&sheet, "settings-transcription.png");
    // Index 1, the recommended quantized model, stores its full model string. The checks that
    // follow confirm no download overlay appears and the view model is not busy, so choosing only
    // stores.
    model->setCurrentIndex(1);
    emit model->activated(1);
    QCOMPARE(f.vm->settings().whisperModel, std::string("large-v3-v20240930_626MB"));
    QVERIFY(f.stored("whisperModel") == "large-v3-v20240930_626MB");
    QVERIFY(!f.vm->modelOverlay().showModelDownloading);
    QVERIFY(!f.vm->isBusy());
}

void SettingsSheetTest::redownloadAsksFirst() {
    SheetFixture f;
    SettingsSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.redownloadButton()->click();
    // The click raises the view model's confirm flag, and the sheet shows an alert named
    // redownloadConfirm for it.
    QVERIFY(f.vm->showModelRedownloadConfirm());
    QMessageBox* ask = test::alertNamed(&sheet, "redownloadConfirm");
    QVERIFY(ask);
    QCOMPARE(ask->text(),
             QStringLiteral("モデルを削除して再ダウンロードします。\nよろしいですか？"));
    // いいえ clears the flag and starts no download.
    QVERIFY(test::answer(ask, QStringLiteral("いいえ")));
    QVERIFY(!f.vm->showModelRedownloadConfirm());
    QVERIFY(!f.vm->modelOverlay().showModelDownloading);
    QVERIFY(!f.vm->isBusy());

    // Asked again, "はい" starts the download (the test's model host does not exist, so it ends
    // with the fallback wording) and its end brings the completion alert.
    // The overlay as the sheet shows it at every step of the flow.
    struct OverlayWatch final : TranscriptionObserver {
        TranscriptionViewModel* vm;
        SettingsSheet* sheet;
        int shownSteps = 0, wrongSteps = 0;
        // Runs on each modelOverlay publication. A step counts as shown when the overlay widget is
        // visible. It counts as wrong when that visibility differs from showModelDownloading, or
        // when the overlay text differs from the message (ダウンロード中… when the message is empty).
        void publishedChanged(PublishedProperty p) override {
            if (p != PublishedProperty::modelOverlay) return;
            const auto& o = vm->modelOverlay();
            const bool shown = !sheet->overlay()->isHidden();
            shownSteps += shown;
            const QString text = QString::fromStdString(
                o.modelDownloadingMessage.empty() ? "ダウンロード中…" : o.modelDownloadingMessage);
            wrongSteps += shown != o.showModelDownloading || sheet->overlayText()->text() != text;
        }
    } watch;
    watch.vm = f.vm.get();
    watch.sheet = &sheet;
    f.vm->addObserver(&watch);  // after the sheet: it sees what the sheet has just shown
    sheet.redownloadButton()->click();
    ask = test::alertNamed(&sheet, "redownloadConfirm");
    QVERIFY(ask);
    QVERIFY(test::answer(ask, QStringLiteral("はい")));
    QVERIFY(!f.vm->showModelRedownloadConfirm());
    // The download runs asynchronously and has to fail over the network before the completion
    // alert appears, hence the long timeout.
    QTRY_VERIFY_WITH_TIMEOUT(test::alertNamed(&sheet, "redownloadComplete") != nullptr, 60000);
    QMessageBox* done = test::alertNamed(&sheet, "redownloadComplete");
    QCOMPARE(done->text(), QStringLiteral("ダウンロード完了"));
    QCOMPARE(done->informativeText(), QStringLiteral("モデルのダウンロードが完了しました。"));
    // Answering OK clears the completion flag. Busy may clear a little later, so the check after
    // it polls.
    QVERIFY(test::answer(done, QStringLiteral("OK")));
    QVERIFY(!f.vm->showModelRedownloadComplete());
    QTRY_VERIFY(!f.vm->isBusy());
    f.vm->removeObserver(&watch);
    // At least one published step must have shown the overlay, and no step may have shown it out
    // of step with the view model.
    QVERIFY(watch.shownSteps > 0);
    QCOMPARE(watch.wrongSteps, 0);
    QVERIFY(sheet.overlay()->isHidden());
}

// The dictionary and speakers sheets open as children of the settings sheet. QTRY_VERIFY waits
// until no child of that type remains, so closing must remove the child, not just hide it.
void SettingsSheetTest::manageButtonsOpenTheirSheetsAndDoneCloses() {
    SheetFixture f;
    SettingsSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.dictionaryButton()->click();
    auto* dictionary = sheet.findChild<ui::DictionarySheet*>();
    QVERIFY(dictionary && dictionary->isVisible());
    dictionary->closeButton()->click();
    QTRY_VERIFY(sheet.findChild<ui::DictionarySheet*>() == nullptr);
    sheet.speakersButton()->click();
    auto* speakers = sheet.findChild<ui::RegisteredSpeakersSheet*>();
    QVERIFY(speakers && speakers->isVisible());
    speakers->doneButton()->click();
    QTRY_VERIFY(sheet.findChild<ui::RegisteredSpeakersSheet*>() == nullptr);
    sheet.doneButton()->click();
    QVERIFY(!sheet.isVisible());
    // Done hides the settings sheet and ends it with QDialog::Accepted.
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
}

QTEST_MAIN(SettingsSheetTest)
#include "SettingsSheetTest.moc"
