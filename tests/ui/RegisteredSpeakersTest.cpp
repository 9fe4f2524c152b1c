// The registered speakers sheet over a real speaker store: the empty state, the reload on
// showing, rename and delete with their alerts, and a store that cannot be written.
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "SheetFixture.h"
#include "sheets/RegisteredSpeakersSheet.h"

using namespace vorenta;
using vorenta::test::SheetFixture;
using vorenta::ui::RegisteredSpeakersSheet;

// The slots share no members: each builds its own SheetFixture and sheet, so no case sees changes
// made by another.
class RegisteredSpeakersTest : public QObject {
    Q_OBJECT
private slots:
    void emptyStoreShowsTheEmptyState();
    void renameAsksForTheNameAndSaves();
    void deleteAsksAndSaves();
    void unwritableStoreKeepsTheChangeInTheList();
};

namespace {
// Two profiles in a fixed order, each with an id, a display name and a two-element vector. The
// tests index list rows 0 and 1 and store entries [1] by that same order, so the sheet and the
// store must keep it.
std::vector<SpeakerProfile> twoProfiles() {
    return {{"00000000-0000-0000-0000-000000000001", "佐藤", {1, 0}},
            {"00000000-0000-0000-0000-000000000002", "田中", {0, 1}}};
}
// Reads the list widget's item texts in row order, so comparisons against a QStringList check both
// the names and their order.
QStringList shown(const RegisteredSpeakersSheet& sheet) {
    QStringList out;
    for (int i = 0; i < sheet.list()->count(); ++i) out << sheet.list()->item(i)->text();
    return out;
}
// Returns the first visible QInputDialog child named renameAlert, or nullptr. Dialogs that were
// answered may still be children of the sheet, so the visibility filter keeps a stale one from
// being picked.
QInputDialog* renameAlert(QWidget* parent) {
    for (auto* d : parent->findChildren<QInputDialog*>(QStringLiteral("renameAlert")))
        if (d->isVisible()) return d;
    return nullptr;
}
}  // namespace

void RegisteredSpeakersTest::emptyStoreShowsTheEmptyState() {
    // The default fixture starts with no profiles in the store.
    SheetFixture f;
    RegisteredSpeakersSheet sheet(*f.vm, nullptr);
    sheet.show();
    QVERIFY(sheet.emptyState()->isVisible());
    QVERIFY(!sheet.list()->isVisible());
    test::grabIfAsked(&sheet, "registered-speakers-empty.png");
    // The title may sit in any label under the empty state, so every label's text is checked.
    bool titled = false;
    for (QLabel* l : sheet.emptyState()->findChildren<QLabel*>())
        titled |= l->text() == QStringLiteral("登録された話者はいません");
    QVERIFY(titled);
    QVERIFY(!sheet.renameButton()->isEnabled() && !sheet.deleteButton()->isEnabled());

    // Profiles registered elsewhere appear when the sheet is shown again.
    auto store = JSONSpeakerStore::at(f.speakerFile);
    // Written straight to the file behind the view model, not through the sheet. Hiding and
    // showing the sheet is what makes it reload the list.
    store.saveProfiles(twoProfiles());
    sheet.hide();
    sheet.show();
    QVERIFY(sheet.list()->isVisible());
    QCOMPARE(shown(sheet), (QStringList{"佐藤", "田中"}));
}

void RegisteredSpeakersTest::renameAsksForTheNameAndSaves() {
    // The first argument is true here and false in the test whose store cannot be written.
    SheetFixture f(true, twoProfiles());
    RegisteredSpeakersSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.list()->item(1)->setSelected(true);
    QCOMPARE(sheet.selectedId(),
             std::optional<std::string>("00000000-0000-0000-0000-000000000002"));
    test::grabIfAsked(&sheet, "registered-speakers.png");
    struct Case {
        const char* typed;
        const char* kept;  // the name afterwards
        bool accept;
    };
    // The cases run in order on the same row, and each one expects the state the previous one
    // left. Cancelling keeps 田中, accepting "  鈴木 " stores the trimmed 鈴木, and accepting a blank
    // name keeps 鈴木.
    const Case cases[] = {
        {"鈴木", "田中", false},    // キャンセル changes nothing
        {"  鈴木 ", "鈴木", true},  // trimmed
        {"   ", "鈴木", true},      // a blank name changes nothing
    };
    for (const auto& c : cases) {
        sheet.renameButton()->click();
        QInputDialog* ask = renameAlert(&sheet);
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), QStringLiteral("名前変更"));
        QCOMPARE(ask->labelText(), QStringLiteral("新しい名前を入力してください。"));
        ask->setTextValue(QString::fromUtf8(c.typed));
        if (c.accept)
            ask->accept();
        else
            ask->reject();
        // Lets the dialog's result reach the sheet before the list and the file are checked.
        QCoreApplication::processEvents();
        QCOMPARE(shown(sheet)[1], QString::fromUtf8(c.kept));
        // The store is read afresh from the file on each pass, so this checks what was saved on
        // disk, not the sheet's copy.
        QCOMPARE(JSONSpeakerStore::at(f.speakerFile).loadProfiles()[1].displayName,
                 std::string(c.kept));
        QVERIFY(sheet.statusLine()->isHidden());
        QVERIFY(sheet.selectedId().has_value());  // the selection survives a rename
    }
    // The field starts with the current name.
    sheet.renameButton()->click();
    // After the loop the row holds the name saved by the second case, and the dialog is expected
    // to open with it.
    QCOMPARE(renameAlert(&sheet)->textValue(), QStringLiteral("鈴木"));
    renameAlert(&sheet)->reject();
}

void RegisteredSpeakersTest::deleteAsksAndSaves() {
    SheetFixture f(true, twoProfiles());
    RegisteredSpeakersSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.list()->item(0)->setSelected(true);
    sheet.deleteButton()->click();
    QMessageBox* ask = test::alertNamed(&sheet, "deleteConfirm");
    QVERIFY(ask);
    QCOMPARE(ask->text(), QStringLiteral("削除の確認"));
    QCOMPARE(ask->informativeText(), QStringLiteral("「佐藤」を削除してよろしいですか？"));
    // Answering いいえ must leave both rows.
    QVERIFY(test::answer(ask, QStringLiteral("いいえ")));
    QCOMPARE(shown(sheet), (QStringList{"佐藤", "田中"}));

    sheet.deleteButton()->click();
    QVERIFY(test::answer(test::alertNamed(&sheet, "deleteConfirm"), QStringLiteral("はい")));
    QCOMPARE(shown(sheet), (QStringList{"田中"}));
    // Once its row is gone the selection is cleared, and the delete button has nothing to act on.
    QVERIFY(!sheet.selectedId().has_value());
    QVERIFY(!sheet.deleteButton()->isEnabled());
    QCOMPARE(JSONSpeakerStore::at(f.speakerFile).loadProfiles().size(), size_t(1));

    sheet.list()->item(0)->setSelected(true);
    sheet.deleteButton()->click();
    QVERIFY(test::answer(test::alertNamed(&sheet, "deleteConfirm"), QStringLiteral("はい")));
    // Deleting the last profile brings back the empty state.
    QVERIFY(sheet.emptyState()->isVisible());
}

void RegisteredSpeakersTest::unwritableStoreKeepsTheChangeInTheList() {
    SheetFixture f(false, twoProfiles());
    // The file's bytes before any edit, compared at the end.
    const std::string before = test::readText(f.speakerFile);
    RegisteredSpeakersSheet sheet(*f.vm, nullptr);
    sheet.show();
    QCOMPARE(shown(sheet), (QStringList{"佐藤", "田中"}));

    sheet.list()->item(0)->setSelected(true);
    sheet.renameButton()->click();
    QInputDialog* ask = renameAlert(&sheet);
    ask->setTextValue(QStringLiteral("山本"));
    ask->accept();
    QCoreApplication::processEvents();
    QCOMPARE(shown(sheet), (QStringList{"山本", "田中"}));
    // The rename stays in the list even though saving failed, and the status line reports the
    // failure.
    QVERIFY(!sheet.statusLine()->isHidden());
    QVERIFY(sheet.statusLine()->text().contains(QStringLiteral("保存できませんでした")));

    sheet.list()->item(1)->setSelected(true);
    sheet.deleteButton()->click();
    QVERIFY(test::answer(test::alertNamed(&sheet, "deleteConfirm"), QStringLiteral("はい")));
    QCOMPARE(shown(sheet), (QStringList{"山本"}));
    QVERIFY(!sheet.statusLine()->isHidden());
    // Nothing was written over what was there.
    QCOMPARE(test::readText(f.speakerFile), before);
}

QTEST_MAIN(RegisteredSpeakersTest)
#include "RegisteredSpeakersTest.moc"
