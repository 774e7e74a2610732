/*
 * Feeds tables of hand-made records to the sidebar's text functions and compares the results with
 * exact expected texts. The backup lines get their locale and time zone in a FormatContext, so the
 * computer's own settings don't decide the outcome. The device lines take no context and depend on
 * trust, transport and details alone. Both tests check the name beside the subtitle, as the two
 * fall back independently.
 */
#include "sidebar_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(SidebarText, BackupLinesJoinTheDateAndVersionThatArePresent) {
    const FormatContext utc{QStringLiteral("en-US"), QStringLiteral("UTC"), std::nullopt};
    struct Case {
        std::string deviceName;
        std::optional<std::int64_t> dateMs;
        std::string iosVersion;
        QString name;
        QString subtitle;
    };
    // 1709640000000 ms is noon UTC on 5 March 2024. The second row holds 0 and the last two hold
    // nullopt: a test for zero instead of for presence would lose "Jan 1, 1970".
    const std::vector<Case> cases = {
        {"Dana's iPhone", 1709640000000, "17.4", "Dana's iPhone", QStringLiteral("Mar 5, 2024 \u00B7 iOS 17.4")},
        {"", 0, "", "iPhone", QStringLiteral("Jan 1, 1970")},  // a date of zero is a date
        {"Ed", std::nullopt, "16.0", "Ed", QStringLiteral("iOS 16.0")},
        {"", std::nullopt, "", "iPhone", QString()},
    };
    for (const auto& c : cases) {
        core_client::LocalBackup backup;
        backup.deviceName = c.deviceName;
        backup.backupDateMs = c.dateMs;
        backup.iosVersion = c.iosVersion;
        EXPECT_EQ(sidebar::backupName(backup), c.name);
        EXPECT_EQ(sidebar::backupSubtitle(backup, utc), c.subtitle);
    }
    // Zero is midnight UTC, still 19:00 of the day before in New York, so the zone moves the date
    // back even across the year.
    EXPECT_EQ(sidebar::backupDate(0, {QStringLiteral("en-US"), QStringLiteral("America/New_York"), std::nullopt}),
              QStringLiteral("Dec 31, 1969"));
    EXPECT_EQ(sidebar::backupDate(1709640000000, {QStringLiteral("de-DE"), QStringLiteral("UTC"), std::nullopt}),
              QStringLiteral("5. M\u00e4rz 2024"));
}

TEST(SidebarText, DeviceLinesByTrustDetailsAndTransport) {
    core_client::DeviceInfo info;
    info.name = "Work";
    info.iosVersion = "17.4";
    using core_client::Transport;
    struct Case {
        DeviceEntry device;
        QString name;
        QString subtitle;
    };
    // The first two rows show that missing trust outranks transport and details in the subtitle,
    // while the name still comes from the details when they are there.
    const std::vector<Case> cases = {
        {{"u", Transport::network, false, std::nullopt}, "iPhone", "Not trusted yet"},
        {{"u", Transport::usb, false, info}, "Work", "Not trusted yet"},
        {{"u", Transport::usb, true, std::nullopt}, "iPhone", "USB"},
        {{"u", Transport::network, true, std::nullopt}, "iPhone", "Wi-Fi"},
        {{"u", Transport::usb, true, info}, "Work", "iOS 17.4"},
        {{"u", Transport::network, true, info}, "Work", QStringLiteral("iOS 17.4 \u00B7 Wi-Fi")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sidebar::deviceName(c.device), c.name);
        EXPECT_EQ(sidebar::deviceSubtitle(c.device), c.subtitle);
    }
}

}  // namespace
}  // namespace qv
