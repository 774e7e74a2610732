// A scratch file with no name: made in a folder and removed from the file
// system at once, so nothing is left behind whatever happens to the process;
// its space goes when its descriptor closes.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/descriptor.h"
#include "base/result.h"

namespace files {

// Opened for reading and writing, readable by its owner only while it still
// has a name. `stem` starts the short-lived name (".quorvance-layout", for
// instance), which says whose file it was should a listing catch it.
Result<Descriptor> create_unnamed_file(const std::filesystem::path& folder, std::string_view stem);

}  // namespace files
