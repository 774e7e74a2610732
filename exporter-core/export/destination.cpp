#include "export/destination.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "export/mount_table.h"

namespace export_ {

namespace fs = std::filesystem;

namespace {

// The path with links, "." and ".." resolved as far as it exists.
fs::path resolved(const fs::path& path) {
    std::error_code code;
    fs::path absolute = fs::absolute(path, code);
    if (code)
        absolute = path;
    fs::path result = fs::weakly_canonical(absolute, code);
    if (code)
        result = absolute.lexically_normal();
    // "/a/b/" would end in an empty part that "/a/b/c" lacks.
    if (!result.has_filename() && result.has_relative_path())
        result = result.parent_path();
    return result;
}

// A folder as the file system knows it, whatever path reaches it.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identity_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

// Whether `path` (resolved) is `folder` or lies inside it. Resolved paths
// alone miss a second path to the same folder: a bind mount of it, or of a
// folder above it, or the same file system mounted twice. Every existing
// part of `path` is therefore also compared with the folder by device and
// inode.
bool is_within(const fs::path& path, const fs::path& folder) {
    const fs::path resolved_folder = resolved(folder);
    const auto [stop, _] = std::mismatch(resolved_folder.begin(), resolved_folder.end(), path.begin(), path.end());
    if (stop == resolved_folder.end())
        return true;
    const std::optional<FolderIdentity> wanted = identity_of(resolved_folder);
    if (!wanted)
        return false;
    for (fs::path part = path;; part = part.parent_path()) {
        if (identity_of(part) == wanted)
            return true;
        if (part == part.parent_path())
            return false;
    }
}

// Whether `path` (resolved) lies inside `folder` on the file system itself.
// A bind mount of a folder inside `folder` leads there by a path that
// neither names `folder` nor passes through it; the mount table tells where
// it really lies. Both sides go through the table, since `folder` may be
// reached through a mount as well.
bool lies_within_on_its_file_system(std::span<const Mount> mounts, const fs::path& path, const fs::path& folder) {
    const std::optional<RealPlace> place = real_place(mounts, path);
    const std::optional<RealPlace> folder_place = real_place(mounts, resolved(folder));
    return place && folder_place && lies_within(*place, *folder_place);
}

// The nearest part of `path` that exists, when it is a link that leads
// nowhere: creating folders through it would fail with "File exists".
std::optional<fs::path> broken_link(const fs::path& path) {
    for (fs::path part = path; !part.empty(); part = part.parent_path()) {
        struct stat info {};
        if (::lstat(part.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return std::nullopt;
            if (part == part.parent_path())
                return std::nullopt;
            continue;
        }
        if (S_ISLNK(info.st_mode) && ::stat(part.c_str(), &info) != 0 && errno == ENOENT)
            return part;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Result<void> check_destination(const fs::path& destination, const fs::path& backup_dir, const fs::path& work_root) {
    if (auto link = broken_link(destination))
        return fail(error::Error::io(fmt::format("the destination {} is a broken link", utf8::lossy(link->native()))));
    const fs::path target = resolved(destination);
    // Without a mount table (no /proc) the comparisons by path and by inode
    // stand alone.
    const Result<std::vector<Mount>> mounts = read_mount_table();
    const auto inside = [&](const fs::path& folder) {
        return is_within(target, folder) || (mounts && lies_within_on_its_file_system(*mounts, target, folder));
    };
    if (inside(backup_dir))
        return fail(error::Error::io("cannot export into the backup folder or a folder inside it"));
    if (inside(work_root))
        return fail(error::Error::io("cannot export into the work folder, which is emptied at every start"));
    return {};
}

}  // namespace export_
