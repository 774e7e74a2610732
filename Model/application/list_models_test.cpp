#include "application/list_models.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

namespace qv {
namespace {

core_client::LocalBackup backup(const std::string& path) {
    core_client::LocalBackup b;
    b.path = path;
    return b;
}

core_client::Conversation conversation(std::int64_t id) {
    core_client::Conversation c;
    c.id = id;
    return c;
}

// Whether the selection is among the listed rows follows both the selection
// and the rows, whichever changes, and is announced only when it changes.
TEST(ListModelsTest, HasSelectedRowFollowsTheSelectionAndTheRows) {
    BackupListModel backups;
    QSignalSpy changes(&backups, &RowsModel::hasSelectedRowChanged);
    backups.setBackups({backup("/a"), backup("/b")});
    EXPECT_FALSE(backups.hasSelectedRow());
    backups.setSelectedPath("/c");
    EXPECT_FALSE(backups.hasSelectedRow()) << "a selection that is not listed";
    EXPECT_EQ(changes.count(), 0);
    backups.setBackups({backup("/a"), backup("/b"), backup("/c")});
    EXPECT_TRUE(backups.hasSelectedRow()) << "listed once it arrives";
    backups.setSelectedPath("/a");
    EXPECT_TRUE(backups.hasSelectedRow());
    EXPECT_EQ(changes.count(), 1) << "moving between listed rows";
    backups.setBackups({backup("/b")});
    EXPECT_FALSE(backups.hasSelectedRow()) << "its row gone";
    backups.setBackups({backup("/b"), backup("/b")});
    backups.setSelectedPath("/b");
    EXPECT_TRUE(backups.hasSelectedRow()) << "after a reset";
    backups.setSelectedPath(std::nullopt);
    EXPECT_FALSE(backups.hasSelectedRow());
    EXPECT_EQ(changes.count(), 4);

    DeviceListModel devices;
    devices.setSelectedUdid("u1");
    EXPECT_FALSE(devices.hasSelectedRow());
    devices.setDevices({DeviceEntry{.udid = "u1"}});
    EXPECT_TRUE(devices.hasSelectedRow());

    // A search that filters the selected conversation out.
    ConversationListModel conversations;
    conversations.setConversations({conversation(1), conversation(2)});
    conversations.setSelectedId(2);
    EXPECT_TRUE(conversations.hasSelectedRow());
    conversations.setConversations({conversation(1)});
    EXPECT_FALSE(conversations.hasSelectedRow());
    conversations.setConversations({conversation(2), conversation(1)});
    EXPECT_TRUE(conversations.hasSelectedRow());
}

// A device row's ring shows its job's percent as it is: a report that changes
// nothing the ring draws (bytes, files) changes no row, as each change of the
// ring redraws the window.
TEST(ListModelsTest, ADeviceRowChangesOnlyWhenItsRingWouldDrawSomethingElse) {
    DeviceListModel devices;
    devices.setDevices({DeviceEntry{.udid = "u1"}, DeviceEntry{.udid = "u2"}});
    QSignalSpy changed(&devices, &QAbstractItemModel::dataChanged);
    const auto percent = [&] { return devices.data(devices.index(0), DeviceListModel::JobPercentRole).toDouble(); };
    const auto running = [&] { return devices.data(devices.index(0), DeviceListModel::JobRunningRole).toBool(); };
    const struct {
        std::optional<BackupJobRunning> job;  // of u1; none: no job
        bool rowChanges;
        double shown;
    } steps[] = {
        {BackupJobRunning{-1, 0, 0}, true, -1},
        {BackupJobRunning{-1, 4096, 3}, false, -1},
        {BackupJobRunning{10.2, 8192, 4}, true, 10.2},
        {BackupJobRunning{10.2, 9000, 9}, false, 10.2},
        {BackupJobRunning{42.5, 9000, 9}, true, 42.5},
        {BackupJobRunning{104.0, 9000, 9}, true, 100},
        {BackupJobRunning{150.0, 9100, 10}, false, 100},
        {BackupJobRunning{std::nan(""), 9100, 10}, true, -1},
        {std::nullopt, true, -1},
    };
    for (const auto& step : steps) {
        changed.clear();
        std::map<std::string, BackupJobRunning> jobs;
        if (step.job) jobs["u1"] = *step.job;
        devices.setRunningJobs(jobs);
        EXPECT_EQ(changed.count(), step.rowChanges ? 1 : 0) << step.shown;
        EXPECT_EQ(percent(), step.shown);
        EXPECT_EQ(running(), step.job.has_value());
    }
}

}  // namespace
}  // namespace qv
