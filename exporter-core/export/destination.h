// Where an export may write: the destination folder is opened, and judged
// as the folder it is, before anything is made in it.
#pragma once

#include <filesystem>

#include "base/descriptor.h"
#include "base/result.h"

namespace export_ {

// The folders no export may write into, open (descriptors the caller
// keeps): what is compared is each folder itself, whatever is mounted over
// its path after it was opened.
struct GuardedFolders {
    int backup = -1;     // the backup folder: the source of the evidence must stay as it was
    int work_root = -1;  // the work folder: it holds decrypted copies and is emptied at every start
};

// Opens `folder` (following links) as a place to judge and to make folders
// in: for a guarded folder, or one to write into. Its I/O error when it
// cannot.
Result<files::Descriptor> open_folder(const std::filesystem::path& folder);

// Refuses the open folder `folder` when it is or lies inside a guarded
// folder, with an Io error that says why ("cannot export into the backup
// folder or a folder inside it", "cannot export into the work folder, which
// is emptied at every start"). Each folder is placed on its file system
// from the mount it was reached through (see export/mount_table.h), so a
// bind mount of a guarded folder or of a folder inside it, a mount that
// covers another, or a path through another process's root all count for
// where they really lead. When that cannot be established (no /proc, no
// mount id, a mount of another namespace, its table line not understood),
// Io "cannot tell where the destination {} lies: {why}", naming `shown`.
Result<void> check_folder(int folder, const GuardedFolders& guarded, const std::filesystem::path& shown);

// Opens the destination folder, creating those of its folders that are
// missing one at a time, each inside the folder opened (and checked) before
// it, so that nothing is made in a guarded folder. Refuses, with an Io
// error that names the destination, an empty or relative path ("the
// destination \"{}\" is not an absolute path") and one whose nearest
// existing part is a link to nothing ("the destination {} is a broken
// link", naming that part); then any folder that check_folder refuses.
Result<files::Descriptor> open_destination(const std::filesystem::path& destination, const GuardedFolders& guarded);

}  // namespace export_
