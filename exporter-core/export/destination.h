// Whether a folder may receive an export, looked at before anything is
// written.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace export_ {

// Refuses, with an Io error that says why:
// - the backup folder or a folder inside it: the source of the evidence
//   must stay as it was ("cannot export into the backup folder or a folder
//   inside it");
// - the work folder or a folder inside it: it holds decrypted copies and is
//   emptied at every start ("cannot export into the work folder, which is
//   emptied at every start");
// - a path whose nearest existing part is a symbolic link to nothing
//   ("the destination {} is a broken link", naming that part).
// Links are resolved before the folders are compared, and every existing
// part of the destination is also compared with them by device and inode,
// so that a second path to the same folder (a bind mount of it or of a
// folder above it) is refused as well; a destination that does not exist
// yet is compared by its existing ancestors. A bind mount of a folder
// inside them is found through the mount table: the destination is refused
// when its place on its file system (the mount's root and the path below
// the mount point) lies inside theirs.
Result<void> check_destination(const std::filesystem::path& destination, const std::filesystem::path& backup_dir,
                               const std::filesystem::path& work_root);

}  // namespace export_
