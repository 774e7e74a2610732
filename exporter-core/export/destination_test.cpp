#include "export/destination.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "export/mount_table.h"
#include "fixtures/private_mounts.h"
#include "fixtures/temp_dir.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;

// The backup folder itself reached through a bind mount, and a destination
// through another mount: both sides are placed on their file system before
// they are compared, and only the file system's own folders count.
TEST(Destination, FoldersAreComparedWhereTheyLieOnTheirFileSystem) {
    fixtures::TempDir dir("destination");
    const fs::path backup = fs::canonical(dir.path()) / "store" / "backup";
    const fs::path work_root = backup.parent_path() / "work";
    const fs::path session = work_root / "session-1";
    const fs::path mounts = dir / "mounts";
    fs::create_directories(backup / "3d");
    fs::create_directories(session);
    for (const char* name : {"backup", "in-backup", "session", "store", "tmpfs"})
        fs::create_directories(mounts / name);
    const fixtures::Bind binds[] = {
        {backup, mounts / "backup"},
        {backup / "3d", mounts / "in-backup"},
        {session, mounts / "session"},
        {backup.parent_path(), mounts / "store"},
    };
    const std::string refused_backup = error::Error::io("cannot export into the backup folder or a folder inside it").display();
    const std::string refused_work =
        error::Error::io("cannot export into the work folder, which is emptied at every start").display();
    struct Case {
        fs::path destination;
        std::string outcome;  // "accepted" or the error's text
    };
    // The same path as the backup's, on a file system of its own (made in
    // the child): not the backup.
    const fs::path lookalike = "tmpfs-lookalike";
    const std::vector<Case> cases = {
        {mounts / "in-backup", refused_backup},
        {mounts / "in-backup" / "new" / "deeper", refused_backup},
        {backup / "3d" / "out", refused_backup},
        {mounts / "store" / "backup" / "3d", refused_backup},
        {mounts / "session" / "out", refused_work},
        {mounts / "store" / "work" / "session-1", refused_work},
        {mounts / "store" / "exports", "accepted"},
        {dir / "exports", "accepted"},
        {lookalike / "out", "accepted"},
    };

    const fixtures::PrivateMountsRun run = fixtures::with_private_mounts(binds, [&]() -> std::string {
        if (::mount("tmpfs", (mounts / "tmpfs").c_str(), "tmpfs", 0, nullptr) != 0)
            return std::string("tmpfs: ") + std::strerror(errno);
        const auto table = read_mount_table();
        const auto backup_place = table ? real_place(*table, backup) : std::nullopt;
        if (!backup_place)
            return "the backup has no place in the mount table";
        const fs::path twin = mounts / "tmpfs" / backup_place->path.relative_path();
        fs::create_directories(twin);
        std::string report;
        for (const Case& c : cases) {
            const fs::path destination = c.destination == lookalike / "out" ? twin / "out" : c.destination;
            const auto checked = check_destination(destination, mounts / "backup", work_root);
            report += (checked ? std::string("accepted") : checked.error().display()) + "\n";
        }
        return report;
    });
    if (run.outcome == fixtures::PrivateMountsRun::Outcome::NoMounts)
        GTEST_SKIP() << "no bind mounts here: " << run.text;
    ASSERT_EQ(run.outcome, fixtures::PrivateMountsRun::Outcome::Ran) << run.text;
    std::istringstream lines(run.text);
    for (const Case& c : cases) {
        std::string outcome;
        std::getline(lines, outcome);
        EXPECT_EQ(outcome, c.outcome) << c.destination;
    }
}

}  // namespace
}  // namespace export_
