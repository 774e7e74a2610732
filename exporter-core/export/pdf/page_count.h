// How many pages a finished PDF holds, read back from its page tree. The
// export counts the file it wrote before it tells anyone how many pages the
// package has: a writer that silently stopped drawing leaves fewer.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "export/pdf/reader.h"

namespace pdf {

// The page leaves (/Type /Page) under the catalog's /Pages, walked through
// every /Kids. A file without a catalog or page tree, a node of another
// type, a tree that loops or nests deeper than 64 levels: `Format`
// "PDF: ...".
Result<std::uint64_t> count_pages(const Reader& reader);
// The same for the file at `path`; an error reading it is the I/O error it is.
Result<std::uint64_t> count_pages(const std::filesystem::path& path);

}  // namespace pdf
