#include "shared/list_steps.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

TEST(ListSteps, MovesWithinTheListAndStartsAtTheTop) {
    struct Case {
        std::size_t count;
        std::optional<std::size_t> current;
        int step;
        std::optional<std::size_t> row;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt, 1, std::nullopt},  // nothing to move over
        {0, 0, -1, std::nullopt},
        {3, std::nullopt, 1, 0},  // nothing selected: the first row, either way
        {3, std::nullopt, -1, 0},
        {3, 7, -1, 0},  // a selection no longer listed counts as none
        {3, 0, 1, 1},
        {3, 1, -1, 0},
        {3, 0, -1, 0},  // held at the ends
        {3, 2, 1, 2},
        {3, 1, 10, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(steppedRow(c.count, c.current, c.step), c.row)
            << c.count << " rows, from " << (c.current ? static_cast<long>(*c.current) : -1L) << " by " << c.step;
}

}  // namespace
}  // namespace qv
