/*
 * Deletes a whole tree, reporting nothing to the caller.
 */
#include "base/removal.h"

#include <system_error>

namespace files {

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    // The error-code overload keeps file system errors from being thrown, so the guard's
    // destructor can call this during unwinding.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace files
