// The dictionary editor over a real dictionary file: the entry form's filtering, proposal and
// refusals, the limit of 1000 entries, deletion, the filter, and a file that cannot be written.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "SheetFixture.h"
#include "sheets/DictionarySheet.h"

using namespace vorenta;
using vorenta::test::SheetFixture;
using vorenta::ui::DictionaryEntryForm;
using vorenta::ui::DictionarySheet;

class DictionarySheetTest : public QObject {
    Q_OBJECT
private slots:
    void formFiltersWhatIsTypedAndProposesTheReading();
    void formRefusesWithTheValidationMessage();
    void formEditsAnEntryInPlace();
    void limitStopsNewEntriesButNotEdits();
    void deleteAsksAndClearsTheSelection();
    void filterNarrowsTheList();
    void unwritableFileIsReportedAndTheChangeKept();
};

namespace {
// Pads the decimal number with zeros to twelve digits after a fixed prefix, for example 500 gives
// "00000000-0000-0000-0000-000000000500". writeEntries numbers from 1, so the entry at index 499
// has the id numberedId(500).
std::string numberedId(size_t i) {
    std::string n = std::to_string(i);
    return "00000000-0000-0000-0000-" + std::string(12 - n.size(), '0') + n;
}
// A dictionary file of `count` entries written directly (as another process would).
void writeEntries(const std::filesystem::path& file, size_t count) {
    nlohmann::json doc = nlohmann::json::array();
    static const char* kana[] = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ"};
    for (size_t i = 0; i < count; ++i) {
        std::string reading = "ヨミ";
        // Spells i + 1000 digit by digit, least significant first, through the kana table. For
        // example, i = 0 gives 1000, which reads "アアアイ", so the reading is "ヨミアアアイ". Every count
        // below 9000 yields distinct six-character readings.
        for (size_t n = i + 1000; n; n /= 10) reading += kana[n % 10];
        doc.push_back({{"id", numberedId(i + 1)},
                       {"readingKatakana", reading},
                       {"replacement", "単語" + std::to_string(i)}});
    }
    // The file is written without going through the store or the view model, so a test must call
    // load on the fixture's dictionary before the entries are seen.
    test::writeText(file, doc.dump());
}
// A form closed by save or cancel may still be a child of the sheet until its deletion runs, so
// only a visible form counts as open.
DictionaryEntryForm* openForm(DictionarySheet& sheet) {
    for (auto* form : sheet.findChildren<DictionaryEntryForm*>())
        if (form->isVisible()) return form;  // a closed one may wait for its deletion
    return nullptr;
}
// Reads the word from the first label inside the row's item widget, so each list row is expected
// to carry a widget with at least one label.
QString entryWord(const QListWidget* list, int row) {
    QWidget* w = list->itemWidget(list->item(row));
    return w->findChildren<QLabel*>().first()->text();
}
}  // namespace

void DictionarySheetTest::formFiltersWhatIsTypedAndProposesTheReading() {
    SheetFixture f;
    // An empty id makes a form for a new entry, which is why the title reads "項目を追加".
    DictionaryEntryForm form(*f.vm, "", nullptr);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("項目を追加"));
    // With both fields empty there is nothing to save.
    QVERIFY(!form.saveButton()->isEnabled());

    test::typeText(form.wordField(), QStringLiteral("とうきょう"));
    // The word was typed in hiragana, and the proposed reading is the same text in katakana.
    QCOMPARE(form.readingField()->text(), QStringLiteral("トウキョウ"));  // proposed, katakana
    test::grabIfAsked(&form, "dictionary-entry-form.png");
    // A reading the user wrote is never overwritten by the proposal.
    form.readingField()->clear();
    test::typeText(form.readingField(), QStringLiteral("トーキョー"));
    test::typeText(form.wordField(), QStringLiteral("と"));
    QCOMPARE(form.readingField()->text(), QStringLiteral("トーキョー"));
    // Emptied, the next change of the word proposes again.
    form.readingField()->clear();
    // Backspace takes the word back from "とうきょうと" to "とうきょう". The reading field was emptied just
    // before, so the proposal fills it again.
    QTest::keyClick(form.wordField(), Qt::Key_Backspace);
    QCOMPARE(form.readingField()->text(), QStringLiteral("トウキョウ"));

    struct Case {
        const char* typed;
        const char* kept;
    };
    // Each typed reading is filtered as it is entered. Hiragana is converted, while kanji and the
    // combining mark are removed. ASCII and half-width katakana are left as they are.
    const Case readings[] = {
        {"きょう", "キョウ"},  // hiragana becomes katakana
        {"東京abc", "abc"},    // kanji disappears, ASCII stays
        {"ｱｲｳ", "ｱｲｳ"},        // half-width katakana stays
        {"カ\u3099", "カ"},    // a combining sound mark is dropped
    };
    for (const auto& c : readings) {
        form.readingField()->clear();
        test::typeText(form.readingField(), QString::fromUtf8(c.typed));
        QCOMPARE(form.readingField()->text(), QString::fromUtf8(c.kept));
    }
    // A pasted line of 60 characters keeps its first 50, in both fields.
    const QString sixty = QString(60, QChar(u'ア'));
    form.readingField()->clear();
    form.readingField()->insert(sixty);
    // insert does not emit textEdited, so the signal is sent by hand to run the form's filtering
    // and length limit, as a paste would.
    emit form.readingField()->textEdited(form.readingField()->text());
    QCOMPARE(form.readingField()->text(), sixty.left(50));
    form.wordField()->setText(QString(60, QChar(u'語')));
    emit form.wordField()->textEdited(form.wordField()->text());
    // The word field keeps 50 of the 60 characters as well.
    QCOMPARE(form.wordField()->text().size(), 50);

    // Only white space in a field keeps "保存" disabled.
    form.wordField()->setText(QStringLiteral("   "));
    // setText alone does not run the form's checks, so textEdited is emitted to make the save
    // button follow the new text.
    emit form.wordField()->textEdited(form.wordField()->text());
    QVERIFY(!form.saveButton()->isEnabled());
}

void DictionarySheetTest::formRefusesWithTheValidationMessage() {
    SheetFixture f;
    // A saved entry with the reading "トウキョウト" gives the third case a duplicate reading to run
    // into.
    QVERIFY(!f.vm->saveDictionaryEntry("東京都", "トウキョウト", ""));
    struct Case {
        const char* word;
        const char* reading;
        const char* message;
    };
    const Case cases[] = {
        {"東京", "トウキョウ", "単語は3文字以上で入力してください。"},
        {"東京都庁", "トウ", "読みは4文字以上で入力してください。"},
        {"東京都庁", "トウキョウト", "同じ読みの単語がすでに存在します。"},
    };
    for (const auto& c : cases) {
        DictionaryEntryForm form(*f.vm, "", nullptr);
        form.show();
        form.wordField()->setText(QString::fromUtf8(c.word));
        form.readingField()->setText(QString::fromUtf8(c.reading));
        emit form.readingField()->textEdited(form.readingField()->text());
        // Each case passes the form's own enabling rule and is refused only when saved, so each
        // message comes from the controller's validation.
        QVERIFY(form.saveButton()->isEnabled());
        form.saveButton()->click();
        QMessageBox* alert = test::alertNamed(&form, "inputErrorAlert");
        QVERIFY2(alert, c.message);
        QCOMPARE(alert->text(), QStringLiteral("入力エラー"));
        QCOMPARE(alert->informativeText(), QString::fromUtf8(c.message));
        QVERIFY(test::answer(alert, QStringLiteral("OK")));
        // The form stays open with what was typed.
        QVERIFY(form.isVisible());
        QCOMPARE(form.wordField()->text(), QString::fromUtf8(c.word));
        QCOMPARE(form.readingField()->text(), QString::fromUtf8(c.reading));
    }
    // Three refusals later the dictionary still holds only the seeded entry.
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(1));
}

void DictionarySheetTest::formEditsAnEntryInPlace() {
    SheetFixture f;
    QVERIFY(!f.vm->saveDictionaryEntry("東京都", "トウキョウト", ""));
    QVERIFY(!f.vm->saveDictionaryEntry("大阪府", "オオサカフ", ""));
    DictionarySheet sheet(*f.vm, nullptr);
    sheet.show();
    QVERIFY(!sheet.editButton()->isEnabled() && !sheet.deleteButton()->isEnabled());
    // The id is kept so that the edit can be shown to update this entry in place, not replace it.
    const std::string id = f.vm->dictionaryEntries()[0].id;
    sheet.list()->item(0)->setSelected(true);
    QCOMPARE(sheet.selectedId(), std::optional<std::string>(id));
    QVERIFY(sheet.editButton()->isEnabled() && sheet.deleteButton()->isEnabled());
    sheet.editButton()->click();
    DictionaryEntryForm* form = openForm(sheet);
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("項目を編集"));
    QCOMPARE(form->wordField()->text(), QStringLiteral("東京都"));
    QCOMPARE(form->readingField()->text(), QStringLiteral("トウキョウト"));
    form->wordField()->setText(QStringLiteral("東京都庁"));
    emit form->wordField()->textEdited(form->wordField()->text());
    form->saveButton()->click();
    // The form closes on save but may be deleted later, so the check retries until no visible form
    // is left.
    QTRY_VERIFY(openForm(sheet) == nullptr);
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(2));
    QCOMPARE(f.vm->dictionaryEntries()[0].id, id);
    QCOMPARE(f.vm->dictionaryEntries()[0].replacement, std::string("東京都庁"));
    QCOMPARE(entryWord(sheet.list(), 0), QStringLiteral("東京都庁"));
    // The sheet rebuilds its list after the save, and the selected entry is still the edited one.
    QCOMPARE(sheet.selectedId(), std::optional<std::string>(id));  // survives the edit
    // Saved at once: a fresh reader of the file sees it.
    CustomDictionaryStore reader(f.dictionaryFile);
    reader.load();
    QCOMPARE(reader.entries()[0].replacement, std::string("東京都庁"));

    // Cancel changes nothing.
    sheet.editButton()->click();
    form = openForm(sheet);
    form->wordField()->setText(QStringLiteral("別の単語"));
    form->cancelButton()->click();
    QTRY_VERIFY(openForm(sheet) == nullptr);
    QCOMPARE(f.vm->dictionaryEntries()[0].replacement, std::string("東京都庁"));
}

void DictionarySheetTest::limitStopsNewEntriesButNotEdits() {
    SheetFixture f;
    // 1000 entries are written to the file and loaded into the fixture's store. The sheet then
    // opens already at the limit.
    writeEntries(f.dictionaryFile, 1000);
    f.dictionary->load();
    DictionarySheet sheet(*f.vm, nullptr);
    sheet.show();
    QCOMPARE(sheet.countLine()->text(), QStringLiteral("1000 / 1000"));
    QVERIFY(!sheet.addButton()->isEnabled());
    // addEntry is called directly, past the disabled button, to show that it refuses on its own
    // with the limit alert.
    sheet.addEntry();  // the action itself refuses too
    QMessageBox* limit = test::alertNamed(&sheet, "dictionaryLimitAlert");
    QVERIFY(limit);
    QCOMPARE(limit->text(), QStringLiteral("登録上限に達しています"));
    QCOMPARE(limit->informativeText(),
             QStringLiteral("カスタム辞書は最大1000件まで登録できます。"));
    QVERIFY(test::answer(limit, QStringLiteral("OK")));
    QVERIFY(openForm(sheet) == nullptr);

    // A form opened before the limit was reached is refused with the limit alert.
    DictionaryEntryForm late(*f.vm, "", nullptr);
    late.show();
    late.wordField()->setText(QStringLiteral("新しい単語"));
    late.readingField()->setText(QStringLiteral("アタラシイタンゴ"));
    emit late.readingField()->textEdited(late.readingField()->text());
    late.saveButton()->click();
    QVERIFY(test::alertNamed(&late, "dictionaryLimitAlert"));
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(1000));

    // An existing entry can still be edited.
    sheet.select(numberedId(500));
    sheet.editButton()->click();
    DictionaryEntryForm* form = openForm(sheet);
    QVERIFY(form);
    form->wordField()->setText(QStringLiteral("書き換え"));
    emit form->wordField()->textEdited(form->wordField()->text());
    form->saveButton()->click();
    QTRY_VERIFY(openForm(sheet) == nullptr);
    QCOMPARE(f.vm->dictionaryEntries()[499].replacement, std::string("書き換え"));
    QCOMPARE(sheet.countLine()->text(), QStringLiteral("1000 / 1000"));

    // One deleted, "追加" comes back.
    f.vm->deleteDictionaryEntry(numberedId(1));
    QCOMPARE(sheet.countLine()->text(), QStringLiteral("999 / 1000"));
    QVERIFY(sheet.addButton()->isEnabled());
}

void DictionarySheetTest::deleteAsksAndClearsTheSelection() {
    SheetFixture f;
    QVERIFY(!f.vm->saveDictionaryEntry("東京都", "トウキョウト", ""));
    QVERIFY(!f.vm->saveDictionaryEntry("大阪府", "オオサカフ", ""));
    DictionarySheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.list()->item(1)->setSelected(true);
    sheet.deleteButton()->click();
    // The confirmation is found by its object name, and its text quotes the word of the selected
    // entry.
    QMessageBox* ask = test::alertNamed(&sheet, "dictionaryDeleteConfirm");
    QVERIFY(ask);
    QCOMPARE(ask->text(), QStringLiteral("「大阪府」を削除しますか？"));
    // Cancelling keeps both the entry and the selection.
    QVERIFY(test::answer(ask, QStringLiteral("キャンセル")));
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(2));
    QVERIFY(sheet.selectedId().has_value());

    // The Delete key on the list brings up the same confirmation as the button.
    QTest::keyClick(sheet.list(), Qt::Key_Delete);  // the key asks like the button
    ask = test::alertNamed(&sheet, "dictionaryDeleteConfirm");
    QVERIFY(ask);
    QVERIFY(test::answer(ask, QStringLiteral("削除")));
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(1));
    QCOMPARE(sheet.list()->count(), 1);
    // After a deletion nothing is selected, so the delete button is disabled.
    QVERIFY(!sheet.selectedId().has_value());
    QVERIFY(!sheet.deleteButton()->isEnabled());
    QCOMPARE(sheet.countLine()->text(), QStringLiteral("1 / 1000"));
    CustomDictionaryStore reader(f.dictionaryFile);
    reader.load();
    QCOMPARE(reader.entries().size(), size_t(1));

    // A selection naming an entry that is gone: the question has no word and removes nothing.
    sheet.select(std::string("00000000-0000-0000-0000-0000000000FF"));
    sheet.deleteButton()->click();
    QMessageBox* none = test::alertNamed(&sheet, "dictionaryDeleteConfirm");
    QCOMPARE(none->text(), QStringLiteral("削除しますか？"));
    QVERIFY(test::answer(none, QStringLiteral("削除")));
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(1));
    QVERIFY(sheet.selectedId().has_value());
}

void DictionarySheetTest::filterNarrowsTheList() {
    SheetFixture f;
    QVERIFY(!f.vm->saveDictionaryEntry("東京都", "トウキョウト", ""));
    QVERIFY(!f.vm->saveDictionaryEntry("大阪府", "オオサカフ", ""));
    QVERIFY(!f.vm->saveDictionaryEntry("京都府", "キョウトフ", ""));
    DictionarySheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.list()->item(1)->setSelected(true);
    test::grabIfAsked(&sheet, "dictionary-sheet.png");
    struct Case {
        const char* filter;
        QStringList words;
    };
    // The filter matches the word or the reading. A hiragana filter is compared as katakana, so
    // "きょうと" finds トウキョウト and キョウトフ. "フ" finds only the two readings that end in it.
    const Case cases[] = {
        {"", {"東京都", "大阪府", "京都府"}},
        {"京都", {"東京都", "京都府"}},
        {"きょうと", {"東京都", "京都府"}},
        {"フ", {"大阪府", "京都府"}},
        {"名古屋", {}},
    };
    for (const auto& c : cases) {
        sheet.filterField()->clear();
        // The field is cleared before each case, so each filter is typed on its own rather than
        // added to the last one.
        test::typeText(sheet.filterField(), QString::fromUtf8(c.filter));
        QStringList shown;
        for (int i = 0; i < sheet.list()->count(); ++i) shown << entryWord(sheet.list(), i);
        QCOMPARE(shown, c.words);
        // The count line counts the dictionary, not the filtered rows.
        QCOMPARE(sheet.countLine()->text(), QStringLiteral("3 / 1000"));
    }
}

void DictionarySheetTest::unwritableFileIsReportedAndTheChangeKept() {
    // With the false argument the fixture's dictionary file cannot be written, as the save error
    // checked below shows.
    SheetFixture f(false);
    DictionarySheet sheet(*f.vm, nullptr);
    sheet.show();
    QVERIFY(sheet.saveErrorLine()->isHidden());
    sheet.addButton()->click();
    DictionaryEntryForm* form = openForm(sheet);
    QVERIFY(form);
    test::typeText(form->wordField(), QStringLiteral("東京都"));
    form->readingField()->setText(QStringLiteral("トウキョウト"));
    emit form->readingField()->textEdited(form->readingField()->text());
    form->saveButton()->click();
    QTRY_VERIFY(openForm(sheet) == nullptr);
    // The entry appears in the list although the file was not written, because the change is kept
    // in memory.
    QCOMPARE(sheet.list()->count(), 1);
    // The error line is hidden until a save fails, and then it shows the failure.
    QVERIFY(!sheet.saveErrorLine()->isHidden());
    QVERIFY(sheet.saveErrorLine()->text().contains(QStringLiteral("保存できませんでした")));

    // Closing the editor re-applies the dictionary: the entry in memory must survive it.
    SpeakerSegment row = SpeakerSegment::make();
    row.speakerID = row.speakerDisplayName = "A";
    row.text = row.rawText = "トウキョウトに行きました";
    QVERIFY(f.vm->setSegments({row}));
    // The reapply must use the entries held in memory. Reloading the unwritten file would lose the
    // new entry and leave the row unchanged.
    QVERIFY(f.vm->reapplyCustomDictionary());
    QCOMPARE(f.vm->dictionaryEntries().size(), size_t(1));
    QCOMPARE(f.vm->segments()[0].text, std::string("東京都に行きました"));
}

QTEST_MAIN(DictionarySheetTest)
#include "DictionarySheetTest.moc"
