/*
 * Checks the sidebar's lines and empty rows with tables of cases, each pairing an input with the
 * texts or flags expected from it. The date cases pass the locale and time zone explicitly, so the
 * results do not depend on the settings of the machine.
 */
#include "application/sidebar_text.h"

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
    // 1709640000000 ms is noon UTC on March 5, 2024. The rows cover both parts present, the date
    // alone, the version alone and neither, which gives an empty subtitle without a stray
    // separator.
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
    // The same instant falls on different days by zone: 0 is midnight UTC on January 1, 1970,
    // which is 19:00 on December 31 in New York.
    EXPECT_EQ(sidebar::backupDate(0, {QStringLiteral("en-US"), QStringLiteral("America/New_York"), std::nullopt}),
              QStringLiteral("Dec 31, 1969"));
    // German puts the day first, which shows that the order comes from the locale and not from a
    // fixed pattern.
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
    // The second row has details but no pairing: the name is used, yet the subtitle still asks for
    // trust. Without details, the transport alone makes up the line; with them, only the network
    // is mentioned after the version.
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

TEST(SidebarText, EmptyRowsFollowWhatEachGroupLists) {
    using sidebar::Contents;
    struct Case {
        Contents contents;
        bool noDevice;
        QString noDeviceTitle;
        bool noBackup;
        bool systemListed;
        bool noSystemBackup;
    };
    const QString none = QStringLiteral("No iPhone connected");
    const QString failed = QStringLiteral("Device error: usbmuxd ListDevices timed out");
    // Fields a row does not name keep their defaults of zero, false or empty. The first row is
    // therefore an empty sidebar with access granted, where the three empty rows all show. In the
    // last row four system backups are counted, but denied access still hides the list.
    const std::vector<Case> cases = {
        {{}, true, none, true, true, true},
        {{.devices = 1, .ownBackups = 1, .systemBackups = 2}, false, none, false, true, false},
        {{.deviceError = failed}, true, failed, true, true, true},
        // Opened backups alone fill the group; denied access hides the
        // system list and its empty row (the access prompt shows instead).
        {{.openedBackups = 1, .systemAccessDenied = true}, true, none, false, false, false},
        {{.ownBackups = 3, .systemBackups = 4, .systemAccessDenied = true}, true, none, false, false, false},
    };
    for (const auto& c : cases) {
        // The title is compared even in the row where noDevice is false, because placeholders()
        // fills it in either way.
        const auto shown = sidebar::placeholders(c.contents);
        EXPECT_EQ(shown.noDevice, c.noDevice);
        EXPECT_EQ(shown.noDeviceTitle, c.noDeviceTitle);
        EXPECT_EQ(shown.noBackup, c.noBackup);
        EXPECT_EQ(shown.systemListed, c.systemListed);
        EXPECT_EQ(shown.noSystemBackup, c.noSystemBackup);
    }
}

}  // namespace
}  // namespace qv
