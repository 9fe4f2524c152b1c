/*
 * textWrapWidth takes 16 off the column width and refuses columns of 50 or less, including zero
 * and negative ones. rowHeightForText rounds the measured height up and adds 4, never going below
 * 22. Negative and NaN heights give 22, and a huge height is capped instead of overflowing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/RowHeight.h"

namespace vorenta::editor {
namespace {

TEST(RowHeightTest, WrapWidthLeavesPaddingAndRefusesNarrowColumns) {
    const struct {
        int column;
        std::optional<int> wrap;
    } cases[] = {{500, 484}, {51, 35}, {50, std::nullopt}, {0, std::nullopt}, {-3, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(textWrapWidth(c.column), c.wrap) << c.column;
    EXPECT_EQ(heightCacheWidth(500), 492);
}

TEST(RowHeightTest, MeasuredHeightRoundsUpPlusFourWithTheBaseAsFloor) {
    const struct {
        double measured;
        int height;
    } cases[] = {
        {0, 22},
        {17.0, 22},
        {18.0, 22},  // 18 + 4 is exactly the base
        {18.2, 23},
        {34.0, 38},
        {100.01, 105},
        {-5, 22},
        {std::numeric_limits<double>::quiet_NaN(), 22},
        {1.0e12, 1000004},  // capped, not overflowed
    };
    // For example, 18.2 rounds up to 19 and plus 4 gives 23, and 100.01 rounds up to 101 and gives
    // 105.
    for (const auto& c : cases) EXPECT_EQ(rowHeightForText(c.measured), c.height) << c.measured;
}

}  // namespace
}  // namespace vorenta::editor
