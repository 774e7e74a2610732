// The mounts this process sees, as the kernel lists them in
// /proc/self/mountinfo, and where a path really lies on its file system.
//
// A bind mount shows a folder of a file system at a second path. Two paths
// lead to the same place exactly when they lie on the same file system at
// the same path below its root, whatever mounts they pass through; that is
// what `real_place` gives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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

// The mount table of this process (its mount namespace). Io error when it
// cannot be read, Format error as above.
Result<std::vector<Mount>> read_mount_table();

// Where `path` (absolute, with links, "." and ".." resolved; its last
// parts need not exist) lies on its file system: the root of the mount
// that holds it joined with the rest of the path below that mount's point.
// The mount that holds it has the longest mount point that is `path` or
// one of its ancestors; of mounts stacked on one point, the one on top.
// Nothing when no mount holds it.
std::optional<RealPlace> real_place(std::span<const Mount> mounts, const std::filesystem::path& path);

// Whether `place` is `folder` or lies inside it.
bool lies_within(const RealPlace& place, const RealPlace& folder);

}  // namespace export_
