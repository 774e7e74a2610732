#include "export/destination.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/utf8.h"
#include "export/mount_table.h"

namespace export_ {

namespace fs = std::filesystem;

namespace {

// Folders are opened to be judged and to make folders in, never read: a
// folder the user may only write into will do.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string shown(const fs::path& path) { return utf8::lossy(path.native()); }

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

Result<RealPlace> place(int folder, std::string_view table, const std::string& which) {
    Result<RealPlace> found = place_of_open_folder(folder, table);
    if (!found)
        return fail(error::Error::io(fmt::format("cannot tell where {} lies: {}", which, found.error().text())));
    return found;
}

// The nearest existing folder of `destination` (as the system follows its
// path), and the parts below it that are still to be made, as written: a
// ".." among them leads out of the folder made before it, as it would in
// the path.
struct NearestFolder {
    files::Descriptor folder;
    fs::path missing;
};

Result<NearestFolder> nearest_existing_folder(const fs::path& destination) {
    fs::path missing;
    for (fs::path existing = destination;; existing = existing.parent_path()) {
        files::Descriptor folder(::open(existing.c_str(), kFolderFlags));
        if (folder.is_open())
            return NearestFolder{std::move(folder), missing};
        if (errno != ENOENT || existing == existing.parent_path())
            return fail(error::from_errno(errno));
        missing = existing.filename() / missing;
    }
}

}  // namespace

Result<files::Descriptor> open_folder(const fs::path& folder) {
    files::Descriptor fd(::open(folder.c_str(), kFolderFlags));
    if (!fd.is_open())
        return fail(error::from_errno(errno));
    return fd;
}

Result<void> check_folder(int folder, const GuardedFolders& guarded, const fs::path& destination) {
    const std::string which = fmt::format("the destination {}", shown(destination));
    // Read after every folder here was opened: each one's mount is listed.
    const Result<std::string> table = read_mount_table();
    if (!table)
        return fail(error::Error::io(fmt::format("cannot tell where {} lies: {}", which, table.error().text())));
    const RealPlace target = TRY(place(folder, *table, which));
    if (lies_within(target, TRY(place(guarded.backup, *table, "the backup folder"))))
        return fail(error::Error::io("cannot export into the backup folder or a folder inside it"));
    if (lies_within(target, TRY(place(guarded.work_root, *table, "the work folder"))))
        return fail(error::Error::io("cannot export into the work folder, which is emptied at every start"));
    return {};
}

Result<files::Descriptor> open_destination(const fs::path& destination, const GuardedFolders& guarded) {
    if (!destination.is_absolute())
        return fail(error::Error::io(fmt::format("the destination \"{}\" is not an absolute path", shown(destination))));
    if (auto link = broken_link(destination))
        return fail(error::Error::io(fmt::format("the destination {} is a broken link", shown(*link))));
    NearestFolder nearest = TRY(nearest_existing_folder(destination));
    files::Descriptor folder = std::move(nearest.folder);
    for (const fs::path& part : nearest.missing) {
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            TRY_VOID(check_folder(folder.get(), guarded, destination));
            // Made by another meanwhile is as good as made here: it is
            // judged like every other before anything goes in.
            if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return fail(error::from_errno(errno));
        }
        files::Descriptor next(::openat(folder.get(), part.c_str(), kFolderFlags));
        if (!next.is_open())
            return fail(error::from_errno(errno));
        folder = std::move(next);
    }
    TRY_VOID(check_folder(folder.get(), guarded, destination));
    return folder;
}

}  // namespace export_
