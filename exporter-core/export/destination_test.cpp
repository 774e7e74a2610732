/*
 * Tries to create a package through mounts that make a path misleading, and checks that each
 * destination is judged by where it really leads. One test holds a table of ways in; each sets up
 * its mounts and gives a destination, and PackageFolder::create must accept or refuse it with the
 * expected text. They run in order within one private mount namespace, where the mounts pile up,
 * and report one line each. The test then compares those lines and checks that the backup holds
 * the same entries as before.
 */
#include "export/destination.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "export/package_folder.h"
#include "fixtures/private_mounts.h"
#include "fixtures/temp_dir.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;

// Returns an empty string on success and otherwise the reason, as bind_at does, so a setup can
// append several results and test for emptiness once.
std::string mount_tmpfs(const fs::path& at) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, nullptr) != 0)
        return "tmpfs at " + at.string() + ": " + std::strerror(errno);
    return {};
}

std::string bind_at(const fs::path& folder, const fs::path& at) { return fixtures::bind_mount(folder, at).value_or(""); }

// Gives 0 when statx fails.
std::uint64_t mount_id(const fs::path& path) {
    struct statx info {};
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) == 0 ? info.stx_mnt_id : 0;
}

// This process's mount table with the line of mount `id` cut short.
std::string table_with_bad_line(std::uint64_t id) {
    // The space after the id keeps mount 4 from matching the line of mount 41. The shortened line
    // keeps its id, so it can still be tied to its mount.
    std::ifstream in("/proc/self/mountinfo");
    std::string text;
    for (std::string line; std::getline(in, line);)
        text += (line.starts_with(fmt::format("{} ", id)) ? fmt::format("{} 1 2:3", id) : line) + "\n";
    return text;
}

// A process in a mount namespace of its own in which `folder` is mounted at
// `at`, until it is ended; the caller's own namespace stays as it was.
struct OtherNamespace {
    pid_t pid = -1;
    ~OtherNamespace() { stop(); }
    void stop() {
        // The guard matters: kill with a pid of -1 would signal every process the caller may
        // signal. Resetting pid afterwards makes a second stop, such as the destructor's, do
        // nothing.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // The child reports over the pipe once its mounts are in place, and start waits for that byte,
    // so the caller can use /proc/{pid}/root as soon as it returns. The child then sleeps, since
    // its namespace is reachable that way only while it lives.
    std::string start(const fs::path& folder, const fs::path& at) {
        int ready[2];
        if (::pipe(ready) != 0)
            return std::string("pipe: ") + std::strerror(errno);
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The mounts are made private before the bind; under shared propagation the bind could
            // spread back to the caller's namespace.
            const bool made = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              bind_at(folder, at).empty();
            const char byte = made ? '1' : '0';
            (void)::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = '0';
        // The parent has closed its own write end, so if the fork failed or the child died early
        // this read sees the end of the pipe instead of blocking, and the failure is reported.
        const bool read = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return read && byte == '1' ? "" : "no mount namespace for another process";
    }
};

// Every way in that a path alone misjudges, each in the test's private
// mount namespace, against the package folder that an export makes: the
// backup and the work folder were opened before any of these mounts, as a
// session opens its backup. Nothing may appear in the backup.
TEST(Destination, ThePackageFolderIsJudgedWhereItReallyLies) {
    fixtures::TempDir dir("destination");
    const fs::path root = fs::canonical(dir.path());
    const fs::path backup = root / "store" / "backup";
    const fs::path work = root / "store" / "work";
    const fs::path m = root / "mounts";
    // The folder y lets R/x/y be followed once "3d" is bound over R/x.
    fs::create_directories(backup / "3d" / "y");
    fs::create_directories(work / "session-1");
    for (const char* name : {"R/x/y", "P/x", "Q", "S", "T", "U"})
        fs::create_directories(m / name);
    fs::create_directories(root / "exports");
    // Both are bound ahead of the ways because one of these covers the backup's path with a tmpfs,
    // after which "3d" can no longer be bound by that path.
    const fixtures::Bind binds[] = {{backup / "3d", m / "S"}, {backup / "3d", m / "T"}};

    const std::string in_backup = error::Error::io("cannot export into the backup folder or a folder inside it").display();
    // Gives only the start of the message; the reason follows it.
    const auto cannot_tell = [](const fs::path& destination) {
        return error::Error::io(fmt::format("cannot tell where the destination {} lies: ", destination.string())).display();
    };
    struct Way {
        std::string name;
        // Makes the mounts (in the child) and gives the destination, or
        // sets why it could not.
        std::function<fs::path(std::string& why)> setup;
        std::string outcome;  // "accepted", or the error's text (or its start)
    };
    OtherNamespace other;
    fs::path fake_table;
    // The order counts: later ways run with the mounts of earlier ones in place, and the one that
    // hides /proc comes last because others need it.
    const std::vector<Way> ways = {
        {"beside the backup", [&](std::string&) { return root / "exports"; }, "accepted"},
        {"through this process's own root",
         [&](std::string&) { return fs::path("/proc/self/root") / root.relative_path() / "exports"; }, "accepted"},
        {"a mount on a point that a later mount covers",
         [&](std::string& why) {
             // The tmpfs has the longer mount point, so matching the path against mount points
             // would choose it. The later bind over R/x hides it, and R/x/y/new really leads to
             // 3d/y/new in the backup.
             why = mount_tmpfs(m / "R/x/y");
             why += bind_at(backup / "3d", m / "R/x");
             return m / "R/x/y/new";
         },
         in_backup},
        {"a mount over a folder above a later mount's point",
         [&](std::string& why) {
             // Here "3d" has no x, so the nearest existing folder is P itself, which is now the
             // backup's "3d", although a tmpfs is still listed at P/x.
             why = mount_tmpfs(m / "P/x");
             why += bind_at(backup / "3d", m / "P");
             return m / "P/x/dest";
         },
         in_backup},
        {"another mount namespace's root",
         [&](std::string& why) {
             // The pid is known only after this call, so the expected text stops at "/proc/".
             why = other.start(backup / "3d", m / "Q");
             return fs::path(fmt::format("/proc/{}/root", other.pid)) / (m / "Q/new").relative_path();
         },
         error::Error::io("cannot tell where the destination /proc/").display()},
        {"a mount over the backup's path after it was opened",
         [&](std::string& why) {
             // The backup's path now shows an empty tmpfs, but the descriptor opened earlier still
             // refers to the real folder, and S still leads into it.
             why = mount_tmpfs(backup);
             return m / "S/new";
         },
         in_backup},
        {"a bad line of another mount",
         [&](std::string& why) {
             // Only the line for U is damaged. The lines for T and the guarded folders can still
             // be read, so the refusal must be the usual one.
             why = mount_tmpfs(m / "U");
             const std::string table = table_with_bad_line(mount_id(m / "U"));
             fake_table = root / "mountinfo";
             std::ofstream(fake_table) << table;
             why += bind_at(fake_table, fmt::format("/proc/{}/mountinfo", ::getpid()));
             return m / "T/new";
         },
         in_backup},
        {"a bad line of the destination's mount",
         [&](std::string&) {
             // Read through the table already in place, the other bad line included.
             const std::string table = table_with_bad_line(mount_id(m / "T"));
             // Rewrites the same file in place, so the bind over mountinfo shows the new text
             // without another mount. The old table was read in full before this line empties the
             // file.
             std::ofstream(fake_table) << table;
             return m / "T/new";
         },
         cannot_tell(m / "T/new") + "mount table line "},
        {"no /proc",
         [&](std::string& why) {
             why = mount_tmpfs("/proc");
             return m / "T/new";
         },
         cannot_tell(m / "T/new") + "the mount table cannot be read: "},
    };

    const auto listing = [&] {
        std::string out;
        for (const auto& entry : fs::recursive_directory_iterator(backup))
            out += entry.path().string() + "\n";
        return out;
    };
    // Taken outside the private namespace, as is the listing it is compared with, so the tmpfs put
    // over the backup does not hide anything. It covers names, not contents.
    const std::string backup_before = listing();
    const fixtures::PrivateMountsRun run = fixtures::with_private_mounts(binds, [&]() -> std::string {
        // Opened before any way runs, so that the later mount over the backup's path cannot change
        // which folder is guarded.
        const auto backup_folder = open_folder(backup);
        const auto work_root = open_folder(work);
        if (!backup_folder || !work_root)
            return "the guarded folders do not open";
        const GuardedFolders guarded{.backup = backup_folder->get(), .work_root = work_root->get()};
        std::string report;
        for (const Way& way : ways) {
            std::string why;
            const fs::path destination = way.setup(why);
            // A setup that fails ends the run with its reason in place of a report; going on would
            // judge a destination without its mounts.
            if (!why.empty())
                return way.name + ": " + why;
            const auto package = PackageFolder::create(destination, "Package", guarded);
            report += (package ? std::string("accepted") : package.error().display()) + "\n";
        }
        other.stop();
        return report;
    });
    if (run.outcome == fixtures::PrivateMountsRun::Outcome::NoMounts)
        GTEST_SKIP() << "no bind mounts here: " << run.text;
    ASSERT_EQ(run.outcome, fixtures::PrivateMountsRun::Outcome::Ran) << run.text;
    std::istringstream lines(run.text);
    // Lines are matched to ways by position. If the report is short, outcome stays empty and the
    // check fails, since each expected text has at least one character.
    for (const Way& way : ways) {
        std::string outcome;
        std::getline(lines, outcome);
        EXPECT_TRUE(outcome.starts_with(way.outcome)) << way.name << ": " << outcome;
    }
    EXPECT_EQ(listing(), backup_before);
    // Two ways were accepted with this folder as destination, yet it must be empty: a
    // PackageFolder dropped right after create is expected to leave nothing behind.
    EXPECT_TRUE(fs::is_empty(root / "exports"));
}

}  // namespace
}  // namespace export_
