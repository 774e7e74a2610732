#include "export/export_progress.h"

#include <gtest/gtest.h>
#include <limits>

namespace qv::export_progress {
namespace {

TEST(ExportProgress, MarksBarAndPercentageByPhaseAndShareDone) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    using enum ExportPhase::Mark;
    const QList first{Underway, Later, Later, Later, Later};
    const QList third{Done, Done, Underway, Later, Later};
    const QList last{Done, Done, Done, Done, Underway};
    const struct {
        int phase;
        std::optional<double> fraction;
        Shown shown;
    } cases[] = {
        {1, std::nullopt, {first, 0.1, ""}},
        {3, 0.4, {third, 0.48, "40%"}},
        {3, std::nullopt, {third, 0.5, ""}},
        {5, 1.0, {last, 1.0, "100%"}},
        {2, 0.999, {{Done, Underway, Later, Later, Later}, (1 + 0.999) / 5, "99%"}},
        {2, 0.004, {{Done, Underway, Later, Later, Later}, (1 + 0.004) / 5, "0%"}},
        // Beyond the phase's end: the bar stops there, the percentage says so.
        {3, 1.5, {third, 0.6, "150%"}},
        {3, 1e300, {third, 0.6, "100000000%"}},
        // No number, or none that can be shown: unknown.
        {3, nan, {third, 0.5, ""}},
        {3, inf, {third, 0.5, ""}},
        {3, -0.1, {third, 0.5, ""}},
        // A phase out of range counts as the first.
        {0, std::nullopt, {first, 0.1, ""}},
        {6, 0.5, {first, 0.1, "50%"}},
    };
    for (const auto& c : cases) {
        const Shown got = shown(c.phase, c.fraction);
        EXPECT_EQ(got.marks, c.shown.marks) << c.phase;
        EXPECT_NEAR(got.bar, c.shown.bar, 1e-12) << c.phase << " " << c.fraction.value_or(-1);
        EXPECT_EQ(got.percentText, c.shown.percentText) << c.phase << " " << c.fraction.value_or(-1);
    }
    // The view asks each of its rows' marks; a row beyond the phases is still to run.
    EXPECT_EQ(shown(5, 1.0).mark(4), Underway);
    EXPECT_EQ(shown(5, 1.0).mark(5), Later);
    EXPECT_EQ(shown(5, 1.0).mark(-1), Later);
}

TEST(ExportProgress, QuittingSaysItIsCancellingAndTakesNoSecondCancel) {
    const Shown running = shown(2, 0.5);
    EXPECT_EQ(running.title, "Exporting");
    EXPECT_EQ(running.subtitle, "Keep this window open until the package is written.");
    EXPECT_TRUE(running.canCancel);
    const Shown stopping = shown(2, 0.5, true);
    EXPECT_EQ(stopping.title, u"Cancelling\u2026"_qs);
    EXPECT_EQ(stopping.subtitle, "Quorvance quits once the export has stopped.");
    EXPECT_FALSE(stopping.canCancel);
    EXPECT_EQ(stopping.marks, running.marks);
}

}  // namespace
}  // namespace qv::export_progress
