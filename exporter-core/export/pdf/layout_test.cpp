/*
 * Checks how rows are placed on pages, both by Composition::paginate on a complete list and by
 * Paginator fed row by row. A table of small cases pins the rules for breaks, kept groups and
 * oversized rows with tops worked out by hand. Two tests with 20000 rows then check that long kept
 * runs flow over pages, that few rows wait while streaming, and that both ways give the same
 * places.
 */
#include "export/pdf/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pdf {
namespace {

// A row cut down to what the cases vary: its height, whether it is kept with the next row, and
// whether it breaks before.
struct R {
    float height;
    bool keep = false;
    bool brk = false;
};

// One entry of the table. The outer vector of `expected` has one element per page, so {{}} means
// one page without rows, not no pages.
struct Case {
    std::string name;
    std::vector<R> rows;
    // Per page, the placed rows and their tops.
    std::vector<std::vector<Placement>> expected;
    float page_height = 792;  // Letter; band 76..712
};

// Turns the short rows into a Composition. The rows get no items; height and the two flags are
// set, and the rest keeps its defaults.
Composition make(const Case& c) {
    Composition composition;
    composition.height = c.page_height;
    for (const R& r : c.rows) {
        Row row;
        row.height = r.height;
        row.keep_with_next = r.keep;
        row.break_before = r.brk;
        composition.rows.push_back(row);
    }
    return composition;
}

// Appends `count` rows tied together. The last has no keep flag, which ends the group there and
// does not tie it to whatever follows.
std::vector<R> kept_group(std::vector<R> head, int count, float height) {
    for (int i = 0; i < count; ++i) head.push_back({height, i < count - 1});
    return head;
}

// Expected places of rows `first` to `last`, both included, each `step` below the one before.
std::vector<Placement> group_placements(std::size_t first, std::size_t last, float top, float step) {
    std::vector<Placement> out;
    for (std::size_t i = first; i <= last; ++i) out.push_back({i, top + step * (i - first)});
    return out;
}

TEST(Paginate, Cases) {
    // Tops follow from a band of 636 points, 76 to 712. In the kept pair case the first row ends
    // at 76 + 624 = 700; the next would end at 710 but its partner at 730, so both move. A row of
    // 10 after 626 ends at exactly 712 and stays, one of 11 would end at 713 and moves. On A4 the
    // row at 751 with height 10.89 ends at 761.89, the edge itself.
    const std::vector<Case> cases = {
        {"no rows give one empty page", {}, {{}}},
        {"break before on the empty first page stays there",
         {{10, false, true}, {10}},
         {{{0, 76}, {1, 86}}}},
        {"break before on a page with rows starts a page",
         {{10}, {10, false, true}},
         {{{0, 76}}, {{1, 76}}}},
        {"a kept pair that does not fit moves together",
         {{624}, {10, true}, {20}},
         {{{0, 76}}, {{1, 76}, {2, 86}}}},
        {"a row reaching the band's bottom exactly fits",
         {{626}, {10}},
         {{{0, 76}, {1, 702}}}},
        {"a row one point too tall moves",
         {{626}, {11}},
         {{{0, 76}}, {{1, 76}}}},
        {"a kept group taller than a page moves its rest once it fits a fresh page",
         kept_group({{524}}, 50, 14),
         {[] {
              // Row 0 ends at 600, which leaves room for eight rows of 14, yet only rows 1 to 5
              // stay. From row 6 on, 45 rows are left, 630 points, which fit a fresh page of 636;
              // with 46 it would be 644. So the break comes as soon as the rest can stay together.
              std::vector<Placement> p{{0, 76}};
              for (auto pl : group_placements(1, 5, 600, 14)) p.push_back(pl);
              return p;
          }(),
          group_placements(6, 50, 76, 14)}},
        {"a row taller than the band stays on an empty page",
         {{900}, {10}},
         {{{0, 76}}, {{1, 76}}}},
        {"a row taller than the band leaves a page with rows",
         {{10}, {900}},
         {{{0, 76}}, {{1, 76}}}},
        {"keep on the last row chains nothing",
         {{600}, {30, true}},
         {{{0, 76}, {1, 676}}}},
        {"A4 band ends at 761.89",
         {{675}, {10.89f}, {1}},
         {{{0, 76}, {1, 751}}, {{2, 76}}},
         841.89f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of pages and of rows per page are asserted before indexing, so a wrong split
        // ends the test with a message and does not read past a vector.
        Pages pages = make(c).paginate();
        ASSERT_EQ(pages.size(), c.expected.size());
        for (std::size_t p = 0; p < pages.size(); ++p) {
            ASSERT_EQ(pages[p].size(), c.expected[p].size()) << "page " << p;
            for (std::size_t k = 0; k < pages[p].size(); ++k) {
                EXPECT_EQ(pages[p][k].row, c.expected[p][k].row);
                EXPECT_FLOAT_EQ(pages[p][k].top, c.expected[p][k].top);
            }
        }
    }
}

// A very long kept run (one message of many lines) is placed like any other
// chain: page after page, every row once, in order.
TEST(Paginate, LongKeptRunFlowsOverPages) {
    Composition composition;
    for (int i = 0; i < 20000; ++i) {
        Row row;
        row.height = 12;
        // All rows but the last are tied, so the whole list is one group, far taller than a page.
        row.keep_with_next = i < 19999;
        composition.rows.push_back(row);
    }
    Pages pages = composition.paginate();
    std::size_t next = 0;
    for (const Page& page : pages) {
        ASSERT_FALSE(page.empty());
        for (const Placement& placement : page) {
            // `next` runs on across pages, so a row that is skipped, repeated or out of order
            // fails here.
            EXPECT_EQ(placement.row, next++);
            EXPECT_LE(placement.top + 12, 712.0f);
        }
    }
    EXPECT_EQ(next, 20000u);
    EXPECT_EQ(pages.front().size(), 53u);  // 636 / 12
}

// Rows are placed while the document is still being made: a row waits only
// as long as its kept chain may still decide its page, never more than a
// page's worth of rows, however long the run.
TEST(Paginator, HoldsBackAtMostAPageOfRows) {
    struct Case {
        const char* name;
        std::size_t group;  // rows tied by keep-with-next, the last one not
    };
    // In groups of 3, 20000 leaves a remainder of 2, so the last group is short. The groups of 200
    // are 2400 points tall, more than a page, and the last entry ties all rows into one run.
    for (const Case c : {Case{"short groups", 3}, Case{"groups longer than a page", 200}, Case{"one run", 20000}}) {
        SCOPED_TRACE(c.name);
        Paginator paginator(792, 50);
        std::size_t placed = 0;
        std::size_t most_waiting = 0;
        std::vector<std::pair<std::size_t, float>> seen;
        for (std::size_t i = 0; i < 20000; ++i) {
            // The second condition clears the flag on the very last row, which the remainder alone
            // would leave set for groups of 3.
            paginator.add(RowShape{12, (i + 1) % c.group != 0 && i + 1 < 20000, false});
            // Draining after every add hands over each row as soon as its place is settled. Rows
            // must come out in order, so seen[k] is the place of row k.
            paginator.drain([&](std::size_t row, std::size_t page, float top) {
                EXPECT_EQ(row, placed++);
                seen.emplace_back(page, top);
            });
            // Rows added so far less rows handed over, measured after the drain, so this counts
            // what is really held back.
            most_waiting = std::max(most_waiting, i + 1 - placed);
        }
        // Rows at the end may still be waiting for a successor that never comes; finish settles
        // them, and the drain after it hands them over.
        paginator.finish();
        paginator.drain([&](std::size_t row, std::size_t page, float top) {
            EXPECT_EQ(row, placed++);
            seen.emplace_back(page, top);
        });
        EXPECT_EQ(placed, 20000u);
        // 53 rows of 12 fill the 636 points exactly, and one more is allowed for the row that
        // shows the page is full.
        EXPECT_LE(most_waiting, 54u);  // 636 / 12 rows fill a page

        // The same places as paginating the whole list at once.
        Composition composition;
        for (std::size_t i = 0; i < 20000; ++i) {
            Row row;
            row.height = 12;
            row.keep_with_next = (i + 1) % c.group != 0 && i + 1 < 20000;
            composition.rows.push_back(row);
        }
        std::size_t k = 0;
        const Pages pages = composition.paginate();
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (const Placement& placement : pages[p]) {
                ASSERT_EQ(seen[k].first, p);
                // Tops are compared exactly and not within a tolerance, so both ways must arrive
                // at the very same float.
                ASSERT_EQ(seen[k].second, placement.top);
                ++k;
            }
    }
}

}  // namespace
}  // namespace pdf
