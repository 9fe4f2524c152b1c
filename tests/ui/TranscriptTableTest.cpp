// The transcript table: what its model shows and writes for every column, when its cell editors
// open, the row context menu, the caret split, the reload rule and the lock.
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "TableTestSupport.h"
#include "search/SearchBar.h"
#include "table/BodyCellDelegate.h"
#include "table/SpeakerCellDelegate.h"
#include "table/TranscriptTableModel.h"
#include "table/TranscriptTableView.h"
#include "waveform/WaveformPopup.h"

using namespace vorenta;
using test::row;

namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8, so the Japanese row texts
// compare equal to the QStrings the model returns.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Keeps only each row's text, in row order, so a test can check what the rows say after a split,
// merge or add without comparing times or speakers.
std::vector<std::string> textsOf(const std::vector<SpeakerSegment>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

// Five rows of two speakers; rows 0–2 carry embeddings, row 3 was renamed by hand.
std::vector<SpeakerSegment> sampleRows() {
    // The last argument is the embedding. 佐藤's two rows point at (1, 0) and (0, 1), so neither
    // matches their mean fully. 鈴木 has an embedding only on row 1.
    auto a = row(0, 2, "佐藤", "おはようございます。", {1, 0});
    auto b = row(2, 4, "鈴木", "Hello there", {0, 1});
    auto c = row(4, 6, "佐藤", "今日は、晴れです。", {0, 1});
    auto d = row(6, 8, "田中", "手で直した名前");
    d.isSpeakerManuallyEdited = true;
    // Row 4 has no embedding and ends at 59.999 s. The end-time display case uses it to check the
    // minute carry, and the add-row case uses it to check where an appended row starts.
    auto e = row(8, 59.999, "鈴木", "");
    return {a, b, c, d, e};
}

// Writes each non-separator action as its text plus "+" when enabled or "-" when disabled, so one
// QStringList compare checks both the order of the items and which are enabled.
QStringList menuState(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text() + (a->isEnabled() ? "+" : "-");
    return out;
}

}  // namespace

// Each slot builds its own EditorFixture from fresh rows, so no test sees another test's edits,
// lock or selection.
class TranscriptTableTest : public QObject {
    Q_OBJECT
private slots:
    void headersAndWidths();
    void displayRoles_data();
    void displayRoles();
    void editRoles_data();
    void editRoles();
    void delegatesRefuseEditorsWhileLockedOrMutating();
    void speakerDropdownListsMajorNamesAndCommitsTheChoice();
    void rowMenu_data();
    void rowMenu();
    void rowMenuIsEmptyWhileLockedOrMutating();
    void caretSplit_data();
    void caretSplit();
    void rowOperationsThroughTheMenu();
    void reloadOnlyWhenCellTextsChange();
    void rowHeightsFollowTheWrappedText();
    void lockedEditorRefusesSearchAndPopover();
};

// Only the three narrow columns get fixed starting widths here. The text column is sized
// elsewhere, in rowHeightsFollowTheWrappedText, after its last-section stretch is turned off.
void TranscriptTableTest::headersAndWidths() {
    test::EditorFixture f(sampleRows());
    auto* model = f.widget->model();
    auto* view = f.widget->table();
    const QStringList titles{"開始", "終了", "話者", "本文"};
    const int widths[] = {90, 90, 140};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
    for (int c = 0; c < 3; ++c) QCOMPARE(view->columnWidth(c), widths[c]);
    // A time column cannot be dragged narrower than 80 or wider than 110.
    view->horizontalHeader()->resizeSection(0, 20);
    QCOMPARE(view->columnWidth(0), 80);
    // The speaker column has its own upper bound: a request for 400 is held at 240.
    view->horizontalHeader()->resizeSection(2, 400);
    QCOMPARE(view->columnWidth(2), 240);
}

void TranscriptTableTest::displayRoles_data() {
    QTest::addColumn<int>("rowIndex");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QVariant>("background");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("dark");

    // Alignments are stored as int because they travel through QTest data columns; displayRoles
    // turns them back into Qt::Alignment. Time cells are centred, speaker and text cells are
    // left-aligned and vertically centred.
    const int centre = int(Qt::AlignCenter), left = int(Qt::AlignLeft | Qt::AlignVCenter);
    // Times round to hundredths before they are cut, so 59.999 carries into the minutes.
    QTest::newRow("start time") << 0 << 0 << "00:00:00.00" << QVariant() << "" << centre << false;
    // Worked example: 59.999 rounds to 60.00 s, which becomes one minute and zero seconds rather
    // than 00:00:59.99 or 00:00:60.00.
    QTest::newRow("end time carries")
        << 4 << 1 << "00:01:00.00" << QVariant() << "" << centre << false;
    // Rows 0 (1, 0) and 2 (0, 1) form 佐藤's mean (0.5, 0.5): cosine 0.707 → fair.
    QTest::newRow("speaker fair fit")
        << 0 << 2 << "佐藤" << QVariant(QColor(255, 255, 200)) << "信頼度: 71%" << left << false;
    // Row 2 is scored against the same speaker mean: cosine of (0, 1) with (0.5, 0.5) is 0.5 /
    // 0.707 = 0.707, so both 佐藤 rows read 71%. Dark mode only swaps the yellow for the darker
    // (120, 120, 80).
    QTest::newRow("speaker fair fit dark")
        << 2 << 2 << "佐藤" << QVariant(QColor(120, 120, 80)) << "信頼度: 71%" << left << true;
    // The only row of 鈴木 with an embedding is its own mean: score 1.
    QTest::newRow("speaker own mean")
        << 1 << 2 << "鈴木" << QVariant(QColor(200, 255, 200)) << "信頼度: 100%" << left << false;
    // Row 3 has no embedding, yet its manual flag still gives it the blue background and the
    // tooltip saying it is outside automatic scoring, unlike row 4.
    QTest::newRow("speaker manual") << 3 << 2 << "田中" << QVariant(QColor(200, 220, 255))
                                    << "手修正済み（自動評価の対象外）" << left << false;
    QTest::newRow("speaker manual dark") << 3 << 2 << "田中" << QVariant(QColor(80, 110, 160))
                                         << "手修正済み（自動評価の対象外）" << left << true;
    // Neither embedded nor hand-edited: the background is an invalid QVariant and the tooltip is
    // empty.
    QTest::newRow("speaker without embedding")
        << 4 << 2 << "鈴木" << QVariant() << "" << left << false;
    QTest::newRow("text") << 2 << 3 << "今日は、晴れです。" << QVariant() << "" << left << false;
}

// The appearance is set before any role is read, so the background follows the requested mode. The
// last two checks hold every case to one rule: only the speaker and text columns are editable and
// carry an EditRole value.
void TranscriptTableTest::displayRoles() {
    QFETCH(int, rowIndex);
    QFETCH(int, column);
    QFETCH(QString, display);
    QFETCH(QVariant, background);
    QFETCH(QString, tooltip);
    QFETCH(int, alignment);
    QFETCH(bool, dark);
    test::EditorFixture f(sampleRows());
    auto* model = f.widget->model();
    model->setDarkAppearance(dark);
    const QModelIndex i = model->index(rowIndex, column);
    QCOMPARE(i.data(Qt::DisplayRole).toString(), display);
    QCOMPARE(i.data(Qt::BackgroundRole).value<QColor>(), background.value<QColor>());
    QCOMPARE(i.data(Qt::ToolTipRole).toString(), tooltip);
    QCOMPARE(i.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::Alignment(alignment));
    const bool editable = column >= 2;
    QCOMPARE(bool(i.flags() & Qt::ItemIsEditable), editable);
    QCOMPARE(i.data(Qt::EditRole).isValid(), editable);
}

// Typed times are refused by the model itself, whatever the string. The speaker and text columns
// accept any string given here.
void TranscriptTableTest::editRoles_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("start time") << 0 << "00:00:09.00" << false;
    QTest::newRow("end time") << 1 << "00:00:09.00" << false;
    // The same name as before still marks the row as named by hand.
    QTest::newRow("speaker same name") << 2 << "佐藤" << true;
    QTest::newRow("speaker new name") << 2 << "山田" << true;
    QTest::newRow("text") << 3 << "書き直した本文" << true;
}

// Every case edits row 0. The expected rows are built by applying the same change to a copy of the
// rows taken before, so a change to any other field or row fails the comparison.
void TranscriptTableTest::editRoles() {
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    test::EditorFixture f(sampleRows());
    const auto before = f.rows();
    QSignalSpy resets(f.widget->model(), &QAbstractItemModel::modelReset);
    QCOMPARE(f.widget->model()->setData(f.widget->model()->index(0, column), typed), accepted);

    auto expected = before;
    if (column == 2) {
        expected[0].speakerDisplayName = typed.toStdString();
        expected[0].isSpeakerManuallyEdited = true;  // the speaker id stays
    } else if (column == 3) {
        // A text edit writes both text and rawText with the typed string.
        expected[0].text = expected[0].rawText = typed.toStdString();
    }
    // The fixture's rows and the model's own rows are compared separately: the edit must land in
    // both at once, with no reload in between.
    QCOMPARE(f.rows() == expected, true);
    QCOMPARE(f.widget->model()->rows() == expected, true);
    // The table's own edit never reloads it.
    QCOMPARE(resets.count(), 0);
    // A renamed row shows the manual colour at once, because setData sets the manual flag even
    // when the name is unchanged.
    if (column == 2)
        QCOMPARE(f.widget->model()->index(0, 2).data(Qt::BackgroundRole).value<QColor>(),
                 QColor(200, 220, 255));
}

// createEditor is called directly with a default option, so only the delegates' own checks decide.
// A null result means the editor was refused.
void TranscriptTableTest::delegatesRefuseEditorsWhileLockedOrMutating() {
    test::EditorFixture f(sampleRows());
    auto* view = f.widget->table();
    QStyleOptionViewItem option;
    // Any editor made is deleted at once; the lambda only reports whether one was made, for row 1.
    auto editorFor = [&](int column) {
        QWidget* e = view->itemDelegateForColumn(column)->createEditor(
            view->viewport(), option, f.widget->model()->index(1, column));
        const bool made = e != nullptr;
        delete e;
        return made;
    };
    QVERIFY(editorFor(2));
    QVERIFY(editorFor(3));
    // The start-time column's delegate never makes an editor.
    QVERIFY(!editorFor(0));

    // During a row operation (until the next turn of the event loop) no editor opens.
    f.widget->addRowAfter(0);
    QVERIFY(!editorFor(2));
    QVERIFY(!editorFor(3));
    QTRY_VERIFY(editorFor(3));

    const auto audio = test::halfSilentTone(f.box.root(), 2);
    // Once locked, the refusal reaches the model: the view is disabled, and setData on the model
    // returns false and leaves the rows as they were.
    f.lock(audio);
    QVERIFY(f.widget->isLocked());
    QVERIFY(!editorFor(2));
    QVERIFY(!editorFor(3));
    QVERIFY(!view->isEnabled());
    const auto before = f.rows();
    QCOMPARE(f.widget->model()->setData(f.widget->model()->index(2, 3), "x"), false);
    QCOMPARE(f.rows() == before, true);
}

void TranscriptTableTest::speakerDropdownListsMajorNamesAndCommitsTheChoice() {
    // 鈴木 and 佐藤 have two rows each; 佐藤 came first. 田中 and the others follow.
    std::vector<SpeakerSegment> rows;
    // Counts: 佐藤 2, 鈴木 2, every other name 1. The listed names follow first appearance within each
    // count, and the list stops at eight, so "f" is left out.
    const char* names[] = {"佐藤", "鈴木", "鈴木", "佐藤", "田中", "a", "b", "c", "d", "e", "f"};
    double t = 0;
    // Each row lasts 1 s and starts where the previous one ended; the comma joins the push and the
    // step into one statement.
    for (const char* n : names) rows.push_back(row(t, t + 1, n, "x")), t += 1;
    test::EditorFixture f(rows);
    auto* delegate =
        qobject_cast<ui::SpeakerCellDelegate*>(f.widget->table()->itemDelegateForColumn(2));
    QVERIFY(delegate);
    // Row 4 is 田中's own row, and 田中 is still listed among the choices.
    auto menu = delegate->dropdownMenu(f.widget->model(), f.widget->model()->index(4, 2));
    QVERIFY(menu);
    QStringList listed;
    for (QAction* a : menu->actions()) listed << a->text();
    QCOMPARE(listed, (QStringList{"佐藤", "鈴木", "田中", "a", "b", "c", "d", "e"}));
    // Item 1 is 鈴木. The row takes that display name and the manual flag, but keeps the speaker id
    // the row helper built for 田中.
    menu->actions()[1]->trigger();
    QCOMPARE(f.rows()[4].speakerDisplayName, std::string("鈴木"));
    QVERIFY(f.rows()[4].isSpeakerManuallyEdited);
    QCOMPARE(f.rows()[4].speakerID, std::string("id-田中"));
}

// The items use menuState's suffixes. Merge is enabled only when the shown selection is several
// rows with no gap.
void TranscriptTableTest::rowMenu_data() {
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QList<int>>("selectionShown");
    QTest::addColumn<QStringList>("items");

    const QStringList all{"音声を再生+", "行を追加+", "行を分割+", "行を結合-", "行を削除+"};
    const QStringList withMerge{"音声を再生+", "行を追加+", "行を分割+", "行を結合+", "行を削除+"};
    // A single selected row cannot merge, so 行を結合 is disabled.
    QTest::newRow("single row") << QList<int>{1} << 1 << QList<int>{1} << all;
    QTest::newRow("no selection selects the clicked row")
        << QList<int>{} << 3 << QList<int>{3} << all;
    QTest::newRow("contiguous rows merge")
        << QList<int>{1, 2, 3} << 2 << QList<int>{1, 2, 3} << withMerge;
    // Rows 0 and 2 leave row 1 between them, so merge stays disabled. The click on row 0 falls
    // inside the selection, so the selection is kept.
    QTest::newRow("gap refuses merge") << QList<int>{0, 2} << 0 << QList<int>{0, 2} << all;
    // A click outside a multi-row selection replaces it with the clicked row.
    QTest::newRow("click outside the selection") << QList<int>{0, 1} << 4 << QList<int>{4} << all;
}

// Selecting column 0 with the Rows flag selects whole rows. rowMenu may change the selection
// before it builds the menu, and both the menu and the resulting selection are checked.
void TranscriptTableTest::rowMenu() {
    QFETCH(QList<int>, selection);
    QFETCH(int, clicked);
    QFETCH(QList<int>, selectionShown);
    QFETCH(QStringList, items);
    test::EditorFixture f(sampleRows());
    auto* view = f.widget->table();
    view->clearSelection();
    for (int r : selection)
        view->selectionModel()->select(f.widget->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto menu = f.widget->rowMenu(size_t(clicked));
    QVERIFY(menu);
    QCOMPARE(menuState(menu.get()), items);
    std::vector<size_t> expected(selectionShown.begin(), selectionShown.end());
    QCOMPARE(view->selectedRowIndexes() == expected, true);
}

void TranscriptTableTest::rowMenuIsEmptyWhileLockedOrMutating() {
    test::EditorFixture f(sampleRows());
    // Each refusal is a null menu: a missed click, a row past the end, a row operation under way,
    // or the lock.
    QVERIFY(!f.widget->rowMenu(std::nullopt));  // the click missed every row
    QVERIFY(!f.widget->rowMenu(size_t(99)));    // past the rows
    f.widget->addRowAfter(0);
    QVERIFY(!f.widget->rowMenu(size_t(0)));  // a row operation is under way
    // QTRY_VERIFY spins the event loop until the row operation started by addRowAfter is over.
    QTRY_VERIFY(f.widget->rowMenu(size_t(0)) != nullptr);
    f.lock(test::halfSilentTone(f.box.root(), 2));
    QVERIFY(!f.widget->rowMenu(size_t(0)));
}

// Carets are QTextCursor positions, one per character of the eight-character text. Only Shift or
// Ctrl with the caret strictly inside splits; plain Return, position 0 and position 8 keep one
// row. The second row is never touched.
void TranscriptTableTest::caretSplit_data() {
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("texts");

    const int shift = int(Qt::ShiftModifier), ctrl = int(Qt::ControlModifier);
    // "前半です後半です": the caret after 4 characters splits into the two halves.
    QTest::newRow("shift inside") << 4 << shift
                                  << QStringList{"前半です", "後半です", "Hello there"};
    QTest::newRow("ctrl inside") << 4 << ctrl << QStringList{"前半です", "後半です", "Hello there"};
    QTest::newRow("plain return") << 4 << 0 << QStringList{"前半です後半です", "Hello there"};
    QTest::newRow("caret at start") << 0 << shift << QStringList{"前半です後半です", "Hello there"};
    QTest::newRow("caret at end") << 8 << shift << QStringList{"前半です後半です", "Hello there"};
}

// The widget must be shown and exposed for view->edit to open an editor that indexWidget can
// return.
void TranscriptTableTest::caretSplit() {
    QFETCH(int, caret);
    QFETCH(int, modifiers);
    QFETCH(QStringList, texts);
    test::EditorFixture f({row(0, 8, "佐藤", "古い本文"), row(8, 9, "鈴木", "Hello there")});
    f.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.widget.get()));
    auto* view = f.widget->table();
    const QModelIndex cell = f.widget->model()->index(0, 3);
    view->setCurrentIndex(cell);
    view->edit(cell);
    auto* editor = qobject_cast<QPlainTextEdit*>(view->indexWidget(cell));
    QVERIFY(editor);
    // The editor's text replaces 古い本文 before Return. Every case expects the new text, so Return
    // commits the typed text even when it does not split.
    editor->setPlainText("前半です後半です");
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(caret);
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    // QTRY_COMPARE waits until the row count matches. The extra 20 ms lets the reload and
    // selection steps that follow settle before the texts are read.
    QTRY_COMPARE(f.rows().size(), size_t(texts.size()));
    QTest::qWait(20);
    QStringList got;
    for (const auto& t : textsOf(f.rows())) got << q(t);
    QCOMPARE(got, texts);
    // The committed first row keeps rawText equal to text, and the editor is closed afterwards.
    QCOMPARE(f.rows()[0].rawText, f.rows()[0].text);
    QVERIFY(!view->isEditingCell());
    if (texts.size() == 3) {
        // No word timings: the split lies at the width-proportional point, 4 s of 8.
        QCOMPARE(f.rows()[0].endTime, 4.0);
        QCOMPARE(f.rows()[1].startTime, 4.0);
        QCOMPARE(f.widget->model()->rowCount(), 3);
    }
}

// The trigger lambda fires the action whose text matches the title, if the menu has one, then lets
// the event loop run.
void TranscriptTableTest::rowOperationsThroughTheMenu() {
    test::EditorFixture f(sampleRows());
    auto* view = f.widget->table();
    auto trigger = [&](size_t clicked, const QString& title) {
        auto menu = f.widget->rowMenu(clicked);
        QVERIFY(menu);
        for (QAction* a : menu->actions())
            if (a->text() == title) a->trigger();
        QTest::qWait(10);  // the reload and the selection follow on the next turns
    };

    // A refused split leaves the rows and tells why.
    trigger(1, "行を分割");
    // Row 1, "Hello there", has no punctuation to split at. The refusal message is recorded by the
    // fixture's prompts object and nothing changes.
    QCOMPARE(f.prompts->refusals, (std::vector<QString>{"分割するための句読点が存在しません"}));
    QCOMPARE(f.rows().size(), size_t(5));

    // Cancelling the delete confirmation changes nothing, the selection included.
    f.prompts->answerYes = false;
    // The question counts the selected rows, 1 here. With the answer "no", row 2 stays selected
    // and all five rows remain.
    trigger(2, "行を削除");
    QCOMPARE(f.prompts->questions.back(), QString("選択した 1 件のセグメントを削除しますか？"));
    QCOMPARE(f.rows().size(), size_t(5));
    QCOMPARE(view->selectedRowIndexes(), (std::vector<size_t>{2}));

    // Split at the comma, then merge the halves back (Japanese joins without a space).
    trigger(2, "行を分割");
    // The split happens just after the comma, giving six rows. Rows 2 and 3 are then selected and
    // merged through a click on row 3, which lies inside the selection.
    QCOMPARE(textsOf(f.rows())[2], std::string("今日は、"));
    QCOMPARE(textsOf(f.rows())[3], std::string("晴れです。"));
    view->clearSelection();
    for (int r : {2, 3})
        view->selectionModel()->select(f.widget->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    trigger(3, "行を結合");
    // The halves rejoin with no space between them, and the merged row alone is selected.
    QCOMPARE(textsOf(f.rows())[2], std::string("今日は、晴れです。"));
    QCOMPARE(view->selectedRowIndexes(), (std::vector<size_t>{2}));

    // Add after the last row: an empty row at its end, selected.
    trigger(4, "行を追加");
    // The new row sits after row 4, at its end: it starts and ends at 59.999 and becomes the
    // selected row 5.
    QCOMPARE(f.rows().size(), size_t(6));
    QCOMPARE(f.rows()[5].startTime, 59.999);
    QCOMPARE(f.rows()[5].endTime, 59.999);
    QCOMPARE(view->selectedRowIndexes(), (std::vector<size_t>{5}));

    f.prompts->answerYes = true;
    // With the answer "yes", row 5 is deleted, and both the stored rows and the model drop back to
    // five.
    trigger(5, "行を削除");
    QCOMPARE(f.rows().size(), size_t(5));
    QCOMPARE(f.widget->model()->rowCount(), 5);
}

// setSegments replaces the rows from outside the table. The modelReset spy counts reloads: a
// change of times alone must not reset the model.
void TranscriptTableTest::reloadOnlyWhenCellTextsChange() {
    test::EditorFixture f(sampleRows());
    QSignalSpy resets(f.widget->model(), &QAbstractItemModel::modelReset);
    // Times from outside: no reload, yet the cells read the new time.
    auto rows = f.rows();
    rows[1].startTime = 2.5;
    f.controller->setSegments(rows);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(f.widget->model()->index(1, 0).data().toString(), QString("00:00:02.50"));
    // A text from outside reloads.
    rows[1].text = "changed";
    f.controller->setSegments(rows);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.widget->model()->index(1, 3).data().toString(), QString("changed"));
    // Rows replaced from outside while a popover is open wait until it closes.
    f.widget->setAudioFile(test::halfSilentTone(f.box.root(), 12));
    f.widget->openPopover(0, editor::ColumnKind::startTime);
    QVERIFY(f.widget->popoverController().isActive());
    rows.pop_back();
    // With one row removed and the popover active, the reset is deferred: the model still shows
    // five rows. Closing the popup applies it, giving a second reset and four rows.
    f.controller->setSegments(rows);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.widget->model()->rowCount(), 5);
    f.widget->popup()->close();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(f.widget->model()->rowCount(), 4);
}

// 60 repeats of a four-character phrase give 240 characters, enough to wrap. A one-line row is 22
// px high.
void TranscriptTableTest::rowHeightsFollowTheWrappedText() {
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "長い本文";
    test::EditorFixture f({row(0, 1, "a", "短い"), row(1, 2, "b", longText)});
    f.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.widget.get()));
    auto* view = f.widget->table();
    // Heights are measured after layout, so QTRY_VERIFY waits for row 1 to grow.
    QTRY_VERIFY(view->rowHeight(1) > 22);
    QCOMPARE(view->rowHeight(0), 22);
    const int tall = view->rowHeight(1);
    // A narrower text column wraps into more lines.
    view->horizontalHeader()->setStretchLastSection(false);
    view->setColumnWidth(3, 250);
    QTRY_VERIFY(view->rowHeight(1) > tall);
    // Editing the text to a short one measures the row again.
    QVERIFY(f.widget->model()->setData(f.widget->model()->index(1, 3), "短くした"));
    QCOMPARE(view->rowHeight(1), 22);
}

// Audio is set before locking, so only the lock can stop the search bar from showing and the
// popover from opening.
void TranscriptTableTest::lockedEditorRefusesSearchAndPopover() {
    test::EditorFixture f(sampleRows());
    f.widget->show();
    const auto audio = test::halfSilentTone(f.box.root(), 12);
    f.widget->setAudioFile(audio);
    f.lock(audio);
    f.widget->showSearchBar();
    QVERIFY(!f.widget->searchBar()->isVisible());
    f.widget->openPopover(0, editor::ColumnKind::startTime);
    QVERIFY(!f.widget->popoverController().isActive());
    QVERIFY(!f.widget->popup());
}

QTEST_MAIN(TranscriptTableTest)
#include "TranscriptTableTest.moc"
