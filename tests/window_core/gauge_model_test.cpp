// The progress bar's model: range, position kept within it, percentage and filled width.
#include "window/gauge_model.h"

#include <gtest/gtest.h>

namespace talpir::test {
namespace {

// One row per range: the range and position the gauge is given, then the position, percentage and
// filled width it should report.
struct Case {
    const char* name;
    int minimum, maximum, position;
    int kept, percent;
    // The width is in pixels, and the filled part is a whole number of them. For the "RoundsDown"
    // row, 271 * 2 / 3 = 180.67, which is expected as 180.
    int filled;  // of a bar 271 pixels wide inside
};

class GaugeModel : public testing::TestWithParam<Case> {};

// A fresh gauge already reads "0%". The position is set last, so it is kept within the range the
// row has just set.
TEST_P(GaugeModel, KeepsThePositionAndSharesTheBar) {
    const Case& c = GetParam();
    window::GaugeModel gauge;
    EXPECT_EQ(gauge.percentText(), "0%");
    gauge.setMinimum(c.minimum);
    gauge.setMaximum(c.maximum);
    gauge.setPosition(c.position);
    EXPECT_EQ(gauge.position(), c.kept);
    EXPECT_EQ(gauge.percent(), c.percent);
    EXPECT_EQ(gauge.percentText(), std::to_string(c.percent) + "%");
    EXPECT_EQ(gauge.filledWidth(271), c.filled);
}

// The percentages round down: 2 of 3 gives 66, and 1048575 of 1048576 gives 99 (filled 270, not
// 271). Out-of-range positions move to the nearer end: 150 becomes 100, and 3 becomes 10. The
// inverted range keeps 50 and shows 0. The last row spans 4294967295, which no int holds, and
// still expects 50%.
INSTANTIATE_TEST_SUITE_P(
    Ranges, GaugeModel,
    testing::Values(Case{"Start", 0, 100, 0, 0, 0, 0}, Case{"RoundsDown", 0, 3, 2, 2, 66, 180},
                    Case{"Full", 0, 1035, 1035, 1035, 100, 271},
                    Case{"OffsetRange", 10, 20, 15, 15, 50, 135},
                    Case{"EmptyRange", 0, 0, 0, 0, 0, 0}, Case{"Above", 0, 100, 150, 100, 100, 271},
                    Case{"Below", 10, 100, 3, 10, 0, 0},
                    Case{"InvertedRange", 50, 10, 30, 50, 0, 0},
                    Case{"ImageOf1MiB", 0, 1048576, 1048575, 1048575, 99, 270},
                    Case{"WholeIntRange", -2147483647 - 1, 2147483647, 0, 0, 50, 135}),
    [](const testing::TestParamInfo<Case>& c) { return c.param.name; });

}  // namespace
}  // namespace talpir::test
