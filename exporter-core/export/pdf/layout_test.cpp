#include "export/pdf/layout.h"

#include <gtest/gtest.h>

namespace pdf {
namespace {

TEST(Paginate, EmptyCompositionHasOneEmptyPage) {
    Composition composition;
    Pages pages = composition.paginate();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].empty());
}

}  // namespace
}  // namespace pdf
