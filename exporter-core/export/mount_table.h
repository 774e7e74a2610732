// The mounts this process sees, as the kernel lists them in
// /proc/self/mountinfo, and where an open folder really lies.
//
// A bind mount shows a folder of a file system at a second path, and a
// later mount can cover a path: a path alone does not tell where it leads.
// An open folder does: the kernel gives the id of the mount it was reached
// through, the table gives that mount's file system and root, and the
// folder's path below the mount's point gives the rest. Two folders are the
// same place exactly when they lie on the same file system at the same path
// below its root, whatever mounts lead to them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace export_ {

// A file system, by its device numbers as the mount table gives them (the
// same for every mount of it).
struct FileSystemId {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    bool operator==(const FileSystemId&) const = default;
};

// One line of the mount table.
struct Mount {
    std::uint64_t id = 0;
    std::uint64_t parent_id = 0;
    FileSystemId file_system;
    std::filesystem::path root;         // the folder of the file system that is mounted
    std::filesystem::path mount_point;  // where it is seen
    bool operator==(const Mount&) const = default;
};

// A path below the root of one file system.
struct RealPlace {
    FileSystemId file_system;
    std::filesystem::path path;
};

// The mounts of a mountinfo text, in its order. Paths have their octal
// escapes ("\040" for a space) decoded; the optional fields before the "-"
// separator are skipped. Empty lines are ignored; any other line that lacks
// the fields or the separator gives a Format error naming its number.
Result<std::vector<Mount>> parse_mount_table(std::string_view text);

// The first line of mount `id` in a mountinfo text, read as above; nothing
// when no line has that id. Lines of other mounts are passed over, but one
// whose id cannot be read may be that mount's: it gives the Format error,
// as does the mount's own line when it is not understood.
Result<std::optional<Mount>> find_mount(std::string_view text, std::uint64_t id);

// This process's mount table (its mount namespace), as text. Io error when
// it cannot be read (no /proc).
Result<std::string> read_mount_table();

// Where the open folder `folder` lies, with `table` read after it was
// opened: its mount (by the id statx gives), that mount's file system and
// root, and the folder's path (as /proc/self/fd names it) below the mount's
// point. Io error, saying why, when any of these cannot be had: no mount id,
// the mount not in `table` (a mount of another namespace, or gone), its
// line not understood, no /proc, or a path that is not below the mount's
// point.
Result<RealPlace> place_of_open_folder(int folder, std::string_view table);

// Whether `place` is `folder` or lies inside it.
bool lies_within(const RealPlace& place, const RealPlace& folder);

}  // namespace export_
