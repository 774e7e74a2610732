/*
 * Checks the order and the repeat rule of StartTask against real folders in a temporary home; the
 * steps write to a shared list that is compared after each run.
 */
#include "process/start_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "desktop/app_folders.h"

namespace qv {
namespace {

TEST(StartTask, EmptiesTheWorkRootFirstThenRunsItsStepsInOrderAndWipesOnlyOnce) {
    QTemporaryDir home;
    AppFolders folders({home.path() + "/data", home.path() + "/cache"});
    const QString leftOver = home.path() + "/cache/Dellmorrow/work/session-old";
    ASSERT_TRUE(QDir().mkpath(leftOver));

    StartTask start(folders);
    QStringList order;
    start.once([&] { order << "leftovers cleared"; });
    start.then([&] {
        // Looked up while the step runs, so a wipe coming after the steps would change the
        // recorded text.
        order << (QFileInfo::exists(leftOver) ? "backups listed before the wipe" : "backups listed");
        // Made after the first run's wipe, so it would be gone at the end if the second run wiped
        // again.
        QDir().mkpath(home.path() + "/cache/Dellmorrow/work/session-new");
    });
    start.then([&] { order << "polling started"; });
    start.run();
    EXPECT_EQ(order, (QStringList{"leftovers cleared", "backups listed", "polling started"}));

    // A second window runs the task again: lists and polls again, wipes and
    // clears nothing.
    order.clear();
    start.run();
    EXPECT_EQ(order, (QStringList{"backups listed", "polling started"}));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/cache/Dellmorrow/work/session-new"));
}

}  // namespace
}  // namespace qv
