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

TEST(ExportProgress, LeavingSaysWhetherItIsCancellingOrFinishingAndTakesNoSecondCancel) {
    const Shown running = shown(2, 0.5);
    EXPECT_EQ(running.title, "Exporting");
    EXPECT_EQ(running.subtitle, "Keep this window open until the package is written.");
    EXPECT_TRUE(running.canCancel);
    EXPECT_EQ(shown(4, 0.5, {.pastLastCancel = true}).title, "Exporting") << "nobody leaves";
    const struct {
        Situation leaving;
        const char16_t* title;
        const char* subtitle;
    } cases[] = {
        {{true, false, false}, u"Cancelling\u2026", "Quorvance quits once the export has stopped."},
        {{true, true, false}, u"Cancelling\u2026", "This window closes once the export has stopped."},
        {{true, false, true}, u"Finishing\u2026", "Quorvance quits once the package is written."},
        {{true, true, true}, u"Finishing\u2026", "This window closes once the package is written."},
    };
    for (const auto& c : cases) {
        const Shown stopping = shown(2, 0.5, c.leaving);
        EXPECT_EQ(stopping.title, QString::fromUtf16(c.title));
        EXPECT_EQ(stopping.subtitle, c.subtitle);
        EXPECT_FALSE(stopping.canCancel);
        EXPECT_EQ(stopping.marks, running.marks);
    }
}

// The reports of an export of 10 messages on 2 pages, in the core's order:
// the writing phase counts 2 x 110 units for the PDF, then 1 for the last
// cancel check passed, which the core reports at once, then 10 for the CSV's
// rows.
TEST(ExportProgress, TheLastCancelCheckIsPassedFromTheReportBeyondThePdf) {
    using enum core_client::ExportPhase;
    const struct {
        core_client::ExportPhase phase;
        std::uint64_t done, total;
        bool passed;
    } reports[] = {
        {reading, 0, 1, false},   {attachments, 0, 2, false}, {attachments, 2, 2, false},
        {layout, 0, 10, false},   {layout, 10, 10, false},    {writing, 0, 231, false},
        {writing, 100, 231, false}, {writing, 220, 231, false}, {writing, 221, 231, true},
        {writing, 231, 231, true},  {verifying, 0, 1, true},    {verifying, 1, 1, true},
    };
    LastCancelCheck check;
    for (const auto& r : reports) {
        check.report(r.phase, r.done, r.total);
        EXPECT_EQ(check.passed(), r.passed) << int(r.phase) << " " << r.done << "/" << r.total;
    }

    // No messages (a CSV of no rows): the check's own unit tells. Writing
    // reports without a layout before them tell nothing; the verifying
    // phase does.
    LastCancelCheck empty;
    empty.report(layout, 0, 0);
    empty.report(writing, 110, 111);
    EXPECT_FALSE(empty.passed());
    empty.report(writing, 111, 111);
    EXPECT_TRUE(empty.passed());
    LastCancelCheck unlaid;
    unlaid.report(writing, 111, 111);
    EXPECT_FALSE(unlaid.passed());
    unlaid.report(verifying, 0, 1);
    EXPECT_TRUE(unlaid.passed());
}

// A cancel that does not leave is said at once; it is a finish once the
// export is past its last check. Cancel stays enabled. An export that waits
// for another of its backup says so until something else is to be said.
TEST(ExportProgress, ACancelAndAWaitAreSaidAtOnce) {
    const struct {
        Situation situation;
        const char16_t* title;
        const char* subtitle;
    } cases[] = {
        {{.cancelAsked = true}, u"Cancelling\u2026", "Its unfinished folder is removed once the export has stopped."},
        {{.pastLastCancel = true, .cancelAsked = true},
         u"Finishing\u2026",
         "It can no longer be cancelled. The package is kept under its own name."},
        {{.waitsForOther = true},
         u"Exporting",
         "Waiting for another export of this backup to finish; this one starts then."},
        {{.cancelAsked = true, .waitsForOther = true},
         u"Cancelling\u2026",
         "Its unfinished folder is removed once the export has stopped."},
        {{.stopping = true, .cancelAsked = true, .waitsForOther = true},
         u"Cancelling\u2026",
         "Quorvance quits once the export has stopped."},
    };
    for (const auto& c : cases) {
        const Shown got = shown(1, std::nullopt, c.situation);
        EXPECT_EQ(got.title, QString::fromUtf16(c.title)) << c.subtitle;
        EXPECT_EQ(got.subtitle, c.subtitle);
        EXPECT_EQ(got.canCancel, !c.situation.stopping) << c.subtitle;
    }
}

}  // namespace
}  // namespace qv::export_progress
