#include "application/list_models.h"

#include <QSignalSpy>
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

}  // namespace
}  // namespace qv
