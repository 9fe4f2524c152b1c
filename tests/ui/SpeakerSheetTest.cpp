// The speaker sheet over a real speaker store: the merge stepper's range, the preview (which
// changes nothing until confirmed), the check boxes of merged-away names, "完了", and "保存" with
// its limit and a store that cannot be written.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include "SheetFixture.h"
#include "sheets/SpeakerSheet.h"

using namespace vorenta;
using vorenta::test::SheetFixture;
using vorenta::test::speakerRow;
using vorenta::ui::SpeakerSheet;

class SpeakerSheetTest : public QObject {
    Q_OBJECT
private slots:
    void mergeSectionAndStepperFollowTheNames();
    void previewChangesNothingUntilConfirmed();
    void mergedAwayNamesCannotBeChecked();
    void doneRenamesTheRows();
    void saveRegistersAndRenames();
    void saveAtTheLimitChangesNothing();
    void unwritableStoreIsReportedAndEditsKept();
};

namespace {
// Three speakers: A (three rows) and B (two rows) far apart, C (one row) close to B.
std::vector<SpeakerSegment> threeSpeakers() {
    // Row order A, B, A, C, B, A at 0, 2, 4, 6, 8 and 10 s. A's embeddings lie near (1, 0, 0) and
    // B's near (0, 1, 0). C's (0, 0.9, 0.3) is nearest B's, so a two-name target folds 話者3 into
    // 話者2.
    return {speakerRow("A", "話者1", 0, {1, 0, 0}),    speakerRow("B", "話者2", 2, {0, 1, 0}),
            speakerRow("A", "話者1", 4, {1, 0.1f, 0}), speakerRow("C", "話者3", 6, {0, 0.9f, 0.3f}),
            speakerRow("B", "話者2", 8, {0, 1, 0.1f}), speakerRow("A", "話者1", 10, {1, 0, 0.1f})};
}
// Collects, in cluster-row order, the text of the QLabel with object name `label` in each row.
// Every row must hold that label, because a null from findChild is dereferenced.
QStringList clusterTexts(const SpeakerSheet& sheet, const char* label) {
    QStringList out;
    for (QWidget* row : sheet.clusterRows())
        out << row->findChild<QLabel*>(QString::fromUtf8(label))->text();
    return out;
}
// Display names of the controller's rows in row order, so a rename or merge can be checked as one
// vector.
std::vector<std::string> rowNames(const TranscriptionViewModel& vm) {
    std::vector<std::string> out;
    for (const auto& r : vm.segments()) out.push_back(r.speakerDisplayName);
    return out;
}
}  // namespace

// The expected maximum is the number of distinct names minus one, but at least 1. With one name it
// is 1, with two names 1, and with threeSpeakers' three names 2. The section is shown only from
// two names on.
void SpeakerSheetTest::mergeSectionAndStepperFollowTheNames() {
    struct Case {
        std::vector<SpeakerSegment> rows;
        bool shown;
        int max;
    };
    const Case cases[] = {
        {{speakerRow("A", "話者1", 0, {1, 0})}, false, 1},
        // Two ids under one name are one speaker name.
        {{speakerRow("A", "話者1", 0, {1, 0}), speakerRow("B", "話者1", 2, {0, 1})}, false, 1},
        {{speakerRow("A", "話者1", 0, {1, 0}), speakerRow("B", "話者2", 2, {0, 1})}, true, 1},
        {threeSpeakers(), true, 2},
    };
    for (const auto& c : cases) {
        SheetFixture f;
        // A refused setSegments fails the case here rather than leaving the sheet over stale rows.
        QVERIFY(f.vm->setSegments(c.rows));
        SpeakerSheet sheet(*f.vm, nullptr);
        // Visibility is only true for a shown widget, so the sheet must be shown before the
        // section's visibility is compared.
        sheet.show();
        QCOMPARE(sheet.mergeSection()->isVisible(), c.shown);
        QCOMPARE(sheet.mergeStepper()->minimum(), 1);
        QCOMPARE(sheet.mergeStepper()->maximum(), c.max);
        QCOMPARE(sheet.mergeStepper()->value(), 1);
    }
}

void SpeakerSheetTest::previewChangesNothingUntilConfirmed() {
    SheetFixture f;
    QVERIFY(f.vm->setSegments(threeSpeakers()));
    const auto before = f.vm->segments();
    SpeakerSheet sheet(*f.vm, nullptr);
    sheet.show();
    // A target of two names: the preview should put 話者1 alone and 話者3 under 話者2.
    sheet.mergeStepper()->setValue(2);
    sheet.previewButton()->click();
    QVERIFY(sheet.mergeResult().has_value());
    QVERIFY(sheet.confirmButton()->isVisible());
    QCOMPARE(clusterTexts(sheet, "clusterName"), (QStringList{"話者1", "話者2"}));
    const QStringList members = clusterTexts(sheet, "clusterMembers");
    // The second cluster is 話者2's, and its only member is the folded-in 話者3.
    QCOMPARE(members[1], QStringLiteral("話者3"));
    for (const QString& badge : clusterTexts(sheet, "clusterBadge"))
        QVERIFY2(badge.endsWith(QLatin1Char('%')), qPrintable(badge));
    QVERIFY(f.vm->segments() == before);  // a preview changes no row
    // The box is checked only for the screenshot and unchecked again, so the following steps start
    // with nothing checked.
    sheet.checkBox("話者1")->click();
    test::grabIfAsked(&sheet, "speaker-sheet.png");
    sheet.checkBox("話者1")->click();

    // A new target discards the preview.
    sheet.mergeStepper()->setValue(1);
    // Changing the target drops both the result and its cluster rows.
    QVERIFY(!sheet.mergeResult().has_value());
    QVERIFY(sheet.clusterRows().empty());
    sheet.previewButton()->click();
    // With one target every name folds into 話者1, and its members are joined by ", " in row order.
    QCOMPARE(clusterTexts(sheet, "clusterName"), (QStringList{"話者1"}));
    QCOMPARE(clusterTexts(sheet, "clusterMembers"), (QStringList{"話者2, 話者3"}));
    // Reset discards the preview, the same as a new target does.
    sheet.resetButton()->click();
    QVERIFY(!sheet.mergeResult().has_value());

    sheet.mergeStepper()->setValue(2);
    sheet.previewButton()->click();
    // Confirming applies the two-name merge. C's row at 6 s (index 3) takes 話者2's name and also
    // B's id.
    sheet.confirmButton()->click();
    QVERIFY(!sheet.mergeResult().has_value());
    const std::vector<std::string> merged{"話者1", "話者2", "話者1", "話者2", "話者2", "話者1"};
    QVERIFY(rowNames(*f.vm) == merged);
    QCOMPARE(f.vm->segments()[3].speakerID, std::string("B"));
    // The sheet now lists the remaining names, and the stepper shrinks with them.
    QVERIFY(sheet.nameField("話者3") == nullptr);
    QCOMPARE(sheet.nameField("話者2")->text(), QStringLiteral("話者2"));
    // Two names remain, so the stepper may only reach 1, or the section is hidden.
    QVERIFY(!sheet.mergeSection()->isVisible() || sheet.mergeStepper()->maximum() == 1);
}

void SpeakerSheetTest::mergedAwayNamesCannotBeChecked() {
    SheetFixture f;
    QVERIFY(f.vm->setSegments(threeSpeakers()));
    SpeakerSheet sheet(*f.vm, nullptr);
    sheet.show();
    // Save stays disabled until some name is checked.
    QVERIFY(!sheet.saveButton()->isEnabled());
    sheet.checkBox("話者3")->click();  // checked before the preview
    QVERIFY(sheet.saveButton()->isEnabled());
    sheet.mergeStepper()->setValue(2);
    sheet.previewButton()->click();
    // The merged-away row gets a "mergedInto" label naming the cluster it joins.
    QVERIFY(sheet.findChild<QLabel*>(QStringLiteral("mergedInto")) != nullptr);
    QCOMPARE(sheet.findChild<QLabel*>(QStringLiteral("mergedInto"))->text(),
             QStringLiteral("⤷ 話者2"));
    // The first click unchecks the box checked before the preview. The second click must leave it
    // unchecked.
    sheet.checkBox("話者3")->click();  // may be removed …
    QCOMPARE(sheet.checkedNames(), std::set<std::string>{});
    sheet.checkBox("話者3")->click();  // … but not added back
    QCOMPARE(sheet.checkedNames(), std::set<std::string>{});
    sheet.checkBox("話者1")->click();
    QCOMPARE(sheet.checkedNames(), std::set<std::string>{"話者1"});
}

void SpeakerSheetTest::doneRenamesTheRows() {
    SheetFixture f;
    auto rows = threeSpeakers();
    // A fourth id with the same display name, so a rename by name must reach rows of both ids.
    rows.push_back(speakerRow("D", "話者1", 12, {1, 0, 0}));  // same name, other id
    QVERIFY(f.vm->setSegments(rows));
    SpeakerSheet sheet(*f.vm, nullptr);
    sheet.show();
    QLineEdit* field = sheet.nameField("話者1");
    QCOMPARE(field->placeholderText(), QStringLiteral("話者名"));
    field->clear();
    test::typeText(field, QStringLiteral("田中"));
    sheet.nameField("話者2")->clear();
    // Clearing the field by code does not emit textEdited, so the user's edit to an empty name is
    // sent by hand. An empty name must leave 話者2 as it was.
    emit sheet.nameField("話者2")->textEdited(QString());  // emptied: changes nothing
    QCOMPARE(rowNames(*f.vm)[0], std::string("話者1"));    // nothing before "完了"
    sheet.doneButton()->click();
    // 完了 closes the sheet.
    QVERIFY(!sheet.isVisible());
    const std::vector<std::string> want{"田中", "話者2", "田中", "話者3", "話者2", "田中", "田中"};
    QVERIFY(rowNames(*f.vm) == want);
    // The added D row is renamed but keeps its own id.
    QCOMPARE(f.vm->segments()[6].speakerID, std::string("D"));
    // 完了 registers no profile; only 保存 of checked names does.
    QVERIFY(f.vm->knownProfiles().empty());
}

void SpeakerSheetTest::saveRegistersAndRenames() {
    SheetFixture f;
    QVERIFY(f.vm->setSegments(threeSpeakers()));
    SpeakerSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.nameField("話者2")->clear();
    test::typeText(sheet.nameField("話者2"), QStringLiteral("佐藤"));
    // 話者1's field is not cleared, so the typed text is appended and the name becomes 話者1さん.
    test::typeText(sheet.nameField("話者1"), QStringLiteral("さん"));
    sheet.checkBox("話者2")->click();
    sheet.saveButton()->click();
    QVERIFY(!sheet.isVisible());
    // Only the checked 話者2, under its new name, becomes a profile.
    QCOMPARE(f.vm->knownProfiles().size(), size_t(1));
    QCOMPARE(f.vm->knownProfiles()[0].displayName, std::string("佐藤"));
    // In the file, not only in memory.
    auto reader = JSONSpeakerStore::at(f.speakerFile);
    const auto stored = reader.loadProfiles();
    QCOMPARE(stored.size(), size_t(1));
    QCOMPARE(stored[0].displayName, std::string("佐藤"));
    // Every edit renames the rows, checked or not.
    const std::vector<std::string> want{"話者1さん", "佐藤", "話者1さん",
                                        "話者3",     "佐藤", "話者1さん"};
    QVERIFY(rowNames(*f.vm) == want);
}

void SpeakerSheetTest::saveAtTheLimitChangesNothing() {
    std::vector<SpeakerProfile> full;
    // 1000 profiles with ids zero-padded to 12 digits: i = 42 gives "…-000000000042" and the name
    // 登録42. The fixture writes them before the controller is built.
    for (int i = 0; i < 1000; ++i)
        full.push_back(
            {"00000000-0000-0000-0000-" + QString::number(i).rightJustified(12, '0').toStdString(),
             "登録" + std::to_string(i),
             {0, 0, 1}});
    SheetFixture f(true, full);
    QVERIFY(f.vm->setSegments(threeSpeakers()));
    QCOMPARE(f.vm->knownProfiles().size(), size_t(1000));
    SpeakerSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.nameField("話者1")->clear();
    test::typeText(sheet.nameField("話者1"), QStringLiteral("田中"));
    sheet.checkBox("話者1")->click();
    sheet.saveButton()->click();
    // The alert is found by object name among the sheet's visible QMessageBox children.
    QMessageBox* limit = test::alertNamed(&sheet, "speakerLimitAlert");
    QVERIFY(limit);
    QCOMPARE(limit->text(), QStringLiteral("登録上限に達しています"));
    QCOMPARE(limit->informativeText(), QStringLiteral("話者は最大1000名まで登録できます。"));
    // answer returns false if the box has no button labelled OK, which fails the test.
    QVERIFY(test::answer(limit, QStringLiteral("OK")));
    // After the limit alert the sheet stays open. Profiles, row names and the file all still hold
    // the earlier state.
    QVERIFY(sheet.isVisible());
    QCOMPARE(f.vm->knownProfiles().size(), size_t(1000));
    QCOMPARE(rowNames(*f.vm)[0], std::string("話者1"));  // not renamed either
    QCOMPARE(JSONSpeakerStore::at(f.speakerFile).loadProfiles().size(), size_t(1000));
}

void SpeakerSheetTest::unwritableStoreIsReportedAndEditsKept() {
    // With false, the fixture uses FrozenSpeakerStore, whose saves are lost, and puts the
    // dictionary file under a plain file.
    SheetFixture f(false);
    QVERIFY(f.vm->setSegments(threeSpeakers()));
    SpeakerSheet sheet(*f.vm, nullptr);
    sheet.show();
    sheet.nameField("話者1")->clear();
    test::typeText(sheet.nameField("話者1"), QStringLiteral("田中"));
    sheet.checkBox("話者1")->click();
    sheet.saveButton()->click();
    QVERIFY(sheet.isVisible());
    // The failure shows in the sheet's status line rather than in a modal alert.
    QVERIFY(sheet.statusLine()->isVisible());
    QVERIFY(sheet.statusLine()->text().contains(QStringLiteral("保存できませんでした")));
    // No profile is known after the lost save.
    QVERIFY(f.vm->knownProfiles().empty());
    // The edits are still in the sheet; "完了" renames the rows.
    QCOMPARE(sheet.nameField("話者1")->text(), QStringLiteral("田中"));
    // Both the typed name and the checked box survive the failed save.
    QCOMPARE(sheet.checkedNames(), std::set<std::string>{"話者1"});
    sheet.doneButton()->click();
    QCOMPARE(rowNames(*f.vm)[0], std::string("田中"));
}

// QTEST_MAIN with widgets creates a QApplication, which the sheet's widgets require.
QTEST_MAIN(SpeakerSheetTest)
#include "SpeakerSheetTest.moc"
