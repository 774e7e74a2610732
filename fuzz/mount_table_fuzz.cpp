// The mount table as the kernel lists it (/proc/self/mountinfo): read whole,
// and one mount looked up by its id, which must give what reading it whole
// gave for the first line of that id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "export/mount_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)export_::find_mount(text, size);
    const auto mounts = export_::parse_mount_table(text);
    if (!mounts) return 0;
    for (const export_::Mount& mount : *mounts) {
        const auto found = export_::find_mount(text, mount.id);
        const auto first = std::find_if(mounts->begin(), mounts->end(),
                                        [&](const export_::Mount& other) { return other.id == mount.id; });
        if (!found || !*found || **found != *first) std::abort();
        (void)export_::lies_within({mount.file_system, mount.mount_point}, {mount.file_system, mount.root});
    }
    return 0;
}
