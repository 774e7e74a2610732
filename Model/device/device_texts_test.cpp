/*
 * Pins the exact wording and numbers that the device_text functions give for a device: its status
 * line and details, the backup card, the quit question, file sizes and the moment of the last
 * backup. Larger tests walk a table that sets each input beside its expected result. Tests whose
 * numbers follow the default locale set it to US English first and put the C locale back at the
 * end, since that default is shared by the whole process.
 */
#include "device/device_texts.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace qv {
namespace {

using core_client::DeviceInfo;
using core_client::Transport;

// A device that is not trusted says so even when its info is known, and a trusted one without info
// is just "Connected". A model identifier without a product name, such as iPhone99,9, is shown as
// it stands.
TEST(DeviceTexts, StatusLineAndDetails) {
    const DeviceInfo info{"U", "Ada", "S", "iPhone16,2", "17.4", "", true};
    const struct {
        DeviceEntry device;
        QString status;
    } cases[] = {
        {{"U", Transport::usb, false, info}, "Not trusted yet"},
        {{"U", Transport::usb, true, std::nullopt}, "Connected"},
        {{"U", Transport::usb, true, info}, u"iPhone 15 Pro Max \u00B7 iOS 17.4"_qs},
        {{"U", Transport::network, true, info}, u"iPhone 15 Pro Max \u00B7 iOS 17.4 \u00B7 Wi-Fi"_qs},
        {{"U", Transport::usb, true, DeviceInfo{"U", "", "", "iPhone99,9", "18.0", "", {}}},
         u"iPhone99,9 \u00B7 iOS 18.0"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(device_text::statusLine(c.device), c.status);
    // Version and build are joined without leaving out an empty one: the brackets stay around a
    // missing build, and the space stays before them when the version is missing.
    EXPECT_EQ(device_text::iosDetail(info), "17.4 ()");
    EXPECT_EQ(device_text::iosDetail({"U", "", "", "", "", "21E237", {}}), " (21E237)");
    EXPECT_EQ(device_text::encryptionDetail(true), "On");
    EXPECT_EQ(device_text::encryptionDetail(false), "Off");
    EXPECT_EQ(device_text::encryptionDetail(std::nullopt), "Unknown");
}

// The number shown is truncated, not rounded, so 99.9 gives 99 and a backup does not claim 100%
// early. Negative and non-finite values give neither number nor bar. Above 100 the number is kept
// while the bar stops at its end: 104 gives 104 and 100.0. 1e300 does not fit an int64, so its
// number is the largest one.
TEST(DeviceTexts, PercentAndBarTakeAnyDouble) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double percent;
        std::optional<std::int64_t> shown;
        std::optional<double> bar;
    } cases[] = {
        {-1, std::nullopt, std::nullopt},
        {0, 0, 0.0},
        {42.9, 42, 42.9},
        {99.9, 99, 99.9},
        {104, 104, 100.0},
        {nan, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {1e300, std::numeric_limits<std::int64_t>::max(), 100.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_text::percentShown(c.percent), c.shown) << c.percent;
        EXPECT_EQ(device_text::barValue(c.percent), c.bar) << c.percent;
    }
}

TEST(DeviceTexts, TheBackupCardShowsTheJobsStateAndReturnStartsABackupOnlyWithoutARunningOne) {
    // The decimal point in "12.3 MB" comes from this locale, not from the machine's. EXPECT_EQ
    // goes on after a failure, so the reset at the end of the test is still reached.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const BackupJobState running = BackupJobRunning{42.9, 12'300'000, 42};
    // A negative percent means there is no estimate: the card has no percent text and a bar of -1,
    // but still counts what was received.
    const BackupJobState estimating = BackupJobRunning{-1, 0, 0};
    const BackupJobState locked = BackupJobFailed{"Unlock it.", true};
    const BackupJobState failed = BackupJobFailed{"The iPhone was disconnected.", false};
    const auto card = [](BackupJob::State state, bool startsOnReturn, QString percentText, double bar, QString transfer,
                         QString title, QString message, bool locked) {
        return BackupJobCard{state, startsOnReturn, percentText, bar, transfer, title, message, locked};
    };
    // A null job stands for no backup at all. Return starts a backup in the idle and failed rows,
    // and not in the two running ones.
    const struct {
        const char* tag;
        const BackupJobState* job;
        BackupJobCard card;
    } cases[] = {
        {"none", nullptr, card(BackupJob::Idle, true, "", -1, "", "", "", false)},
        {"running", &running,
         card(BackupJob::Running, false, "42%", 42.9, u"12.3 MB \u00B7 42 files received"_qs, "", "", false)},
        {"estimating", &estimating,
         card(BackupJob::Running, false, "", -1, u"Zero KB \u00B7 0 files received"_qs, "", "", false)},
        {"locked", &locked, card(BackupJob::Failed, true, "", -1, "", "iPhone is locked", "Unlock it.", true)},
        {"failed", &failed,
         card(BackupJob::Failed, true, "", -1, "", "Backup failed", "The iPhone was disconnected.", false)},
    };
    for (const auto& c : cases) EXPECT_EQ(device_text::jobCard(c.job), c.card) << c.tag;
    QLocale::setDefault(QLocale::c());
}

// Quitting after the backup has ended is declined with the plain apostrophe.
TEST(DeviceTexts, TheQuitQuestionKeepsWithAPlainApostrophe) {
    EXPECT_EQ(device_text::deviceBackupQuitQuestion(false).keepLabel, "Don't Quit");
    EXPECT_EQ(device_text::deviceBackupQuitQuestion(true).keepLabel, "Keep Backing Up");
}

// Units step by 1000. KB are whole, MB keep one decimal and GB two, without trailing zeros:
// 1'234'000'000 gives 1.23 GB, 2'000'000'000 gives 2 GB. 999'600 would round to 1000 KB, so it
// moves up to 1 MB.
TEST(DeviceTexts, FileSizesInDecimalUnits) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        std::uint64_t bytes;
        QString text;
    } cases[] = {
        {0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1'234, "1 KB"}, {999'600, "1 MB"},
        {12'345'678, "12.3 MB"}, {1'234'000'000, "1.23 GB"}, {2'000'000'000, "2 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(device_text::fileBytes(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(device_text::transferLine(0, 0), u"Zero KB \u00B7 0 files received"_qs);
    // A count above the signed range is taken as the largest signed value, so it does not wrap to
    // a negative size.
    EXPECT_EQ(device_text::transferLine(std::numeric_limits<std::uint64_t>::max(), 7),
              device_text::fileBytes(std::numeric_limits<std::int64_t>::max()) + u" \u00B7 7 files received"_qs);
    QLocale::setDefault(QLocale::c());
}

TEST(DeviceTexts, LastBackupMomentInTheGivenLocaleAndZone) {
    const FormatContext context{"en-US", "UTC", std::nullopt};
    // The moment is in milliseconds since 1970: 15:00 UTC on March 5. A narrow no-break space
    // stands before PM, and an ordinary one would fail the comparison.
    EXPECT_EQ(device_text::backupMoment(1'709'650'800'000, context), u"Mar 5, 2024, 3:00\u202FPM"_qs);
}

}  // namespace
}  // namespace qv
