// A file's archived record from the `file` column of Manifest.db.
#include <cstddef>
#include <cstdint>

#include "store/mbfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)MbFile::parse(ByteView(data, size));
    return 0;
}
