/*
 * Makes a temporary file and unlinks it before returning, so the descriptor is the only way left
 * to reach it.
 */
#include "base/unnamed_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace files {

Result<Descriptor> create_unnamed_file(const std::filesystem::path& folder, std::string_view stem) {
    // mkstemp overwrites the six X in place, so `name` afterwards holds the real name that unlink
    // needs.
    std::string name = (folder / (std::string(stem) + "-XXXXXX")).string();
    Descriptor file(::mkstemp(name.data()));
    if (!file.is_open()) return fail(error::from_errno(errno));
    if (::unlink(name.c_str()) != 0) return fail(error::from_errno(errno));
    return file;
}

}  // namespace files
