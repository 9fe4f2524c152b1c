#include "editor/TableSnapshot.h"

#include <gtest/gtest.h>

#include "EditorFixtures.h"
#include "editor/TableEditing.h"

namespace vorenta::editor {
namespace {

using test::row;
using Names = std::vector<std::string>;

TEST(TableSnapshotTest, ReloadsOnlyWhenWhatTheCellsReadChanged) {
    std::vector<SpeakerSegment> rows = {row(0, 1, "はい", "佐藤"), row(1, 2, "いいえ", "鈴木")};
    TableSnapshot table;
    EXPECT_TRUE(table.hostUpdated(rows, false, false));
    EXPECT_FALSE(table.hostUpdated(rows, false, false));

    rows[0].endTime = 1.5;  // times alone
    EXPECT_FALSE(table.hostUpdated(rows, false, false));

    rows[1].text = "いえ";
    EXPECT_FALSE(table.hostUpdated(rows, true, false));  // the user is typing
    EXPECT_FALSE(table.hostUpdated(rows, false, true));  // a popover is open
    EXPECT_TRUE(table.hostUpdated(rows, false, false));

    // A commit made by the table itself records its hash: no second reload.
    std::optional<PendingBodySplit> none;
    commitEdit(rows, 0, ColumnKind::body, "はいはい", none);
    table.cellEdited(rows);
    EXPECT_FALSE(table.hostUpdated(rows, false, false));
}

TEST(TableSnapshotTest, CachesFollowTheRows) {
    std::vector<SpeakerSegment> rows = {row(0, 1, "a", "佐藤"), row(1, 2, "b", "鈴木"),
                                        row(2, 3, "c", "鈴木")};
    rows[0].embedding = {1, 0};
    rows[1].embedding = {1, 0};
    rows[2].embedding = {0, 1};
    TableSnapshot table;
    table.hostUpdated(rows, false, false);
    EXPECT_EQ(table.majorNames(rows), (Names{"鈴木", "佐藤"}));
    EXPECT_NEAR(*table.fitScore(rows, 0), 1.0f, 1e-6);
    EXPECT_NEAR(*table.fitScore(rows, 1), std::sqrt(0.5f), 1e-6);
    EXPECT_FALSE(table.fitScore(rows, 3));

    // A typed name shows up in the dropdown at once.
    std::optional<PendingBodySplit> none;
    commitEdit(rows, 1, ColumnKind::speaker, "田中", none);
    commitEdit(rows, 2, ColumnKind::speaker, "田中", none);
    table.cellEdited(rows);
    EXPECT_EQ(table.majorNames(rows), (Names{"田中", "佐藤"}));

    // Moving a row to another speaker id changes the means after a row operation.
    rows[2].speakerID = "佐藤";
    table.rowsReplaced(rows);
    EXPECT_NEAR(*table.fitScore(rows, 1), 1.0f, 1e-6);
}

}  // namespace
}  // namespace vorenta::editor
