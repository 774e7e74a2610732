#include "device/backup_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/removal.h"
#include "device/backup_folder.h"

namespace device {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

fs::path staged_folder(const fs::path& root, const std::string& udid) { return staging_root(root) / udid; }

// Where the previous backup waits while the staging folder takes its place,
// on a volume that cannot swap two folders in one step.
fs::path retired_folder(const fs::path& root, const std::string& udid) {
    return staging_root(root) / (udid + ".previous");
}

bool item_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

using files::remove_quietly;

// A copy where the volume refuses a link; the copy keeps the time the phone
// may compare.
Result<void> link_or_copy(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return {};
    const int err = errno;
    if (err != EXDEV && err != EPERM && err != EMLINK && err != ENOTSUP && err != EOPNOTSUPP)
        return fail(error::from_errno(err));
    std::error_code code;
    fs::copy_file(from, to, code);
    if (!code) fs::last_write_time(to, fs::last_write_time(from, code), code);
    if (code) return fail(error::from_error_code(code));
    if (::chmod(to.c_str(), kFileMode) != 0) return fail(error::from_errno(errno));
    return {};
}

// Folders made anew, regular files linked; anything else is left out (a
// backup folder holds nothing else).
Result<void> replicate(const fs::path& from, const fs::path& to) {
    if (::mkdir(to.c_str(), kDirMode) != 0) return fail(error::from_errno(errno));
    std::error_code code;
    fs::recursive_directory_iterator entries(from, code);
    if (code) return fail(error::from_error_code(code));
    for (auto it = entries; it != fs::recursive_directory_iterator(); it.increment(code)) {
        if (code) return fail(error::from_error_code(code));
        const fs::path target = to / it->path().lexically_relative(from);
        const auto type = it->symlink_status(code).type();
        if (code) return fail(error::from_error_code(code));
        if (type == fs::file_type::directory) {
            if (::mkdir(target.c_str(), kDirMode) != 0) return fail(error::from_errno(errno));
        } else if (type == fs::file_type::regular) {
            TRY_VOID(link_or_copy(it->path(), target));
        }
    }
    if (code) return fail(error::from_error_code(code));
    return {};
}

}  // namespace

fs::path staging_root(const fs::path& root) { return root / ".staging"; }

Result<void> prepare_staging(const fs::path& root, const std::string& udid) {
    const fs::path final_folder = root / udid;
    const fs::path staged = staged_folder(root, udid);
    const fs::path retired = retired_folder(root, udid);
    TRY_VOID(create_private_dirs(staging_root(root)));
    remove_quietly(staged);
    // A run stopped between its two renames left the last good backup here.
    if (item_exists(retired) && !item_exists(final_folder) && ::rename(retired.c_str(), final_folder.c_str()) != 0)
        return fail(error::from_errno(errno));
    remove_quietly(retired);

    struct stat st;
    if (::lstat(final_folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(error::from_errno(errno));
        if (::mkdir(staged.c_str(), kDirMode) != 0) return fail(error::from_errno(errno));
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return fail(error::from_errno(ENOTDIR));
    auto made = replicate(final_folder, staged);
    if (!made) remove_quietly(staged);
    return made;
}

Result<void> replace_with_staging(const fs::path& root, const std::string& udid) {
    const fs::path final_folder = root / udid;
    const fs::path staged = staged_folder(root, udid);
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, final_folder.c_str(), RENAME_EXCHANGE) == 0) {
        remove_quietly(staged);  // now the previous backup
        return {};
    }
    const int err = errno;
    if (err == ENOENT && !item_exists(final_folder)) {
        if (::rename(staged.c_str(), final_folder.c_str()) != 0) return fail(error::from_errno(errno));
        return {};
    }
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) return fail(error::from_errno(err));

    // No swap in one step on this volume: the previous backup steps aside first.
    const fs::path retired = retired_folder(root, udid);
    remove_quietly(retired);
    if (::rename(final_folder.c_str(), retired.c_str()) != 0) return fail(error::from_errno(errno));
    if (::rename(staged.c_str(), final_folder.c_str()) != 0) {
        const int failed = errno;
        (void)::rename(retired.c_str(), final_folder.c_str());
        return fail(error::from_errno(failed));
    }
    remove_quietly(retired);
    return {};
}

void discard_staging(const fs::path& root, const std::string& udid) { remove_quietly(staged_folder(root, udid)); }

}  // namespace device
