// The search bar over the transcript table: opened with Ctrl+F, counts and highlights matches,
// steps with Return / Shift+Return and its buttons, and closes with Escape.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "TableTestSupport.h"
#include "search/SearchBar.h"
#include "table/TranscriptTableModel.h"
#include "table/TranscriptTableView.h"

using namespace vorenta;
using test::row;

namespace {

// "Apple" matches rows 0 (text), 2 (speaker name) and 4 (text, upper case); row 3 holds the
// full-width form, which is a different character.
std::vector<SpeakerSegment> fruitRows() {
    // A search for "apple" finds rows 0, 2, 4 and 5. Rows 1 and 3 never match it.
    return {row(0, 1, "佐藤", "an apple a day"), row(1, 2, "鈴木", "バナナ"),
            row(2, 3, "Apple社", "会議"),        row(3, 4, "田中", "ａｐｐｌｅ"),
            row(4, 5, "佐藤", "APPLE pie"),      row(5, 6, "佐藤", "apple and Apple社")};
}

double highlight(ui::TranscriptTableModel* model, int r) {
    const QVariant v = model->index(r, 3).data(Qt::BackgroundRole);
    return v.isValid() ? v.value<QColor>().alphaF() : 0.0;
}

}  // namespace

class TranscriptSearchBarTest : public QObject {
    Q_OBJECT
private slots:
    void keysStepThroughMatchesAndCount_data();
    void keysStepThroughMatchesAndCount();
    void highlightsCurrentMatchStronger();
    void escapeClosesAndClearsTheHighlight();
    void barSitsTopRightAndStaysNarrow();
    void searchStartsAtTheSelectedRow();
    void ctrlFIsRefusedWithoutRowsOrWhileEditing();
};

// count is "current/total". With matches at rows 0, 2, 4 and 5, two Returns move from match 1 to
// match 3 (row 4). Four Returns pass match 4 and wrap to 1. One Shift+Return from 1 wraps to 4
// (row 5). Next, next, previous ends at 2 (row 2).
void TranscriptSearchBarTest::keysStepThroughMatchesAndCount_data() {
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("keys");  // "n" Return, "p" Shift+Return, ">" / "<" buttons
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("selectedRow");

    QTest::newRow("first match") << "apple" << QStringList{} << "1/4" << 0;
    QTest::newRow("upper-case term") << "APPLE" << QStringList{} << "1/4" << 0;
    QTest::newRow("return steps") << "apple" << QStringList{"n", "n"} << "3/4" << 4;
    QTest::newRow("return wraps to the first")
        << "apple" << QStringList{"n", "n", "n", "n"} << "1/4" << 0;
    QTest::newRow("shift+return wraps to the last") << "apple" << QStringList{"p"} << "4/4" << 5;
    QTest::newRow("buttons") << "apple" << QStringList{">", ">", "<"} << "2/4" << 2;
    QTest::newRow("full width is another character") << "ａｐｐｌｅ" << QStringList{} << "1/1" << 3;
    // A term of only spaces counts as no term. -1 stands for no selected row.
    QTest::newRow("spaces only") << "   " << QStringList{"n"} << "0/0" << -1;
    QTest::newRow("no match") << "cherry" << QStringList{"p"} << "0/0" << -1;
}

void TranscriptSearchBarTest::keysStepThroughMatchesAndCount() {
    QFETCH(QString, term);
    QFETCH(QStringList, keys);
    QFETCH(QString, count);
    QFETCH(int, selectedRow);
    test::EditorFixture f(fruitRows());
    f.widget->show();
    // Key events only reach a widget in an exposed window, so the test waits for exposure first.
    QVERIFY(QTest::qWaitForWindowExposed(f.widget.get()));
    f.widget->table()->setFocus();
    QTest::keyClick(f.widget->table(), Qt::Key_F, Qt::ControlModifier);
    ui::SearchBar* bar = f.widget->searchBar();
    QVERIFY(bar->isVisible());
    // Focus moves to the field asynchronously, hence the retrying check.
    QTRY_VERIFY(bar->field()->hasFocus());
    // Typed key by key where the test driver can (ASCII), otherwise as an input method would.
    bool ascii = true;
    for (QChar c : term) ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(bar->field(), term);
    else
        bar->field()->insert(term);
    // The step buttons are found by accessible name. A missing one yields null, and clicking it
    // would crash.
    auto buttons = bar->findChildren<QToolButton*>();
    auto button = [&](const char* name) {
        for (QToolButton* b : buttons)
            if (b->accessibleName() == QString::fromUtf8(name)) return b;
        return static_cast<QToolButton*>(nullptr);
    };
    for (const QString& k : keys) {
        if (k == "n") QTest::keyClick(bar->field(), Qt::Key_Return);
        if (k == "p") QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
        if (k == ">") button("次へ")->click();
        if (k == "<") button("前へ")->click();
    }
    QCOMPARE(bar->count(), count);
    const auto selected = f.widget->table()->selectedRow();
    // selectedRow returns an optional, so an empty one is compared as -1.
    QCOMPARE(selected ? int(*selected) : -1, selectedRow);
}

void TranscriptSearchBarTest::highlightsCurrentMatchStronger() {
    test::EditorFixture f(fruitRows());
    f.widget->show();
    f.widget->showSearchBar();
    f.widget->searchBar()->field()->setText("apple");
    auto* model = f.widget->model();
    // A row matching in text and speaker name counts once (row 5).
    QCOMPARE(f.widget->search().matchRows, (std::vector<size_t>{0, 2, 4, 5}));
    // At first match 1 (row 0) is current. One Return makes row 2 current and drops row 0 to the
    // plain match shade.
    const std::vector<double> expected{0.55, 0, 0.2, 0, 0.2, 0.2};
    for (int r = 0; r < 6; ++r) QVERIFY(qAbs(highlight(model, r) - expected[r]) < 0.01);
    QTest::keyClick(f.widget->searchBar()->field(), Qt::Key_Return);
    QVERIFY(qAbs(highlight(model, 0) - 0.2) < 0.01);
    QVERIFY(qAbs(highlight(model, 2) - 0.55) < 0.01);
}

void TranscriptSearchBarTest::escapeClosesAndClearsTheHighlight() {
    test::EditorFixture f(fruitRows());
    f.widget->show();
    f.widget->showSearchBar();
    f.widget->searchBar()->field()->setText("apple");
    QTest::keyClick(f.widget->searchBar()->field(), Qt::Key_Escape);
    QVERIFY(!f.widget->searchBar()->isVisible());
    // Escape empties the match list as well as hiding the bar, so no row keeps a background.
    QVERIFY(f.widget->search().matchRows.empty());
    for (int r = 0; r < 6; ++r) QCOMPARE(highlight(f.widget->model(), r), 0.0);
    // The term stays for the next opening, which searches again.
    f.widget->showSearchBar();
    QCOMPARE(f.widget->searchBar()->field()->text(), QString("apple"));
    // Reopening searches again with the kept term and selects its text, so typing replaces it.
    QCOMPARE(f.widget->searchBar()->count(), QString("1/4"));
    QCOMPARE(f.widget->searchBar()->field()->selectedText(), QString("apple"));
}

void TranscriptSearchBarTest::barSitsTopRightAndStaysNarrow() {
    test::EditorFixture f(fruitRows());
    f.widget->resize(1200, 500);
    f.widget->show();
    f.widget->showSearchBar();
    const QRect r = f.widget->searchBar()->geometry();
    // At a width of 1200 the bar sits 8 px from the top and 16 px from the right edge. Its width
    // stays between 180 and 360.
    QCOMPARE(r.top(), 8);
    QCOMPARE(f.widget->width() - (r.left() + r.width()), 16);
    QVERIFY(r.width() <= 360);
    QVERIFY(r.width() >= 180);
}

void TranscriptSearchBarTest::searchStartsAtTheSelectedRow() {
    test::EditorFixture f(fruitRows());
    f.widget->show();
    auto* view = f.widget->table();
    // From row 3 the first match at or after it is row 4 (the third match).
    view->selectRow(3);
    f.widget->showSearchBar();
    f.widget->searchBar()->field()->setText("apple");
    // With row 3 selected the first match at or after it is row 4, so the count starts at 3/4.
    QCOMPARE(f.widget->searchBar()->count(), QString("3/4"));
    // Below the last match: the first match.
    f.widget->closeSearchBar();
    f.widget->searchBar()->field()->clear();
    view->selectRow(5);
    f.widget->showSearchBar();
    f.widget->searchBar()->field()->setText("バナナ");
    // バナナ is only in row 1, above the selected row 5, so the search wraps and selects row 1.
    QCOMPARE(f.widget->searchBar()->count(), QString("1/1"));
    QCOMPARE(view->selectedRow(), std::optional<size_t>(1));
}

void TranscriptSearchBarTest::ctrlFIsRefusedWithoutRowsOrWhileEditing() {
    {
        test::EditorFixture f({});
        f.widget->show();
        f.widget->showSearchBar();
        // With no rows the bar is not opened.
        QVERIFY(!f.widget->searchBar()->isVisible());
    }
    test::EditorFixture f(fruitRows());
    f.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.widget.get()));
    const QModelIndex cell = f.widget->model()->index(1, 3);
    f.widget->table()->setCurrentIndex(cell);
    f.widget->table()->edit(cell);
    QVERIFY(f.widget->table()->isEditingCell());
    // While a cell editor is open the bar is refused too.
    f.widget->showSearchBar();
    QVERIFY(!f.widget->searchBar()->isVisible());
}

QTEST_MAIN(TranscriptSearchBarTest)
#include "TranscriptSearchBarTest.moc"
