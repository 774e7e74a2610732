// Property lists from outside, binary and XML, through each of the program's
// entries: the store's reader (Manifest.plist, archived records) and the
// device client's two (usbmuxd, lockdown and the backup service). What parses
// is read back as the program reads it, node by node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "device/backup_plist.h"
#include "device/plist.h"
#include "store/property_list.h"

namespace {

namespace pl = property_list;

// The harness's own walk stops here; the parsers must cope with any depth.
constexpr int kWalkDepth = 64;

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in Unix milliseconds.
constexpr std::int64_t kFirstMs = -62135596800000;
constexpr std::int64_t kEndMs = 253402300800000;

void walk(plist_t node, int depth) {
    if (!node || depth > kWalkDepth) return;
    (void)pl::boolean(node);
    (void)pl::string(node);
    (void)pl::data(node);
    (void)pl::unsigned_integer(node);
    (void)pl::uid(node);
    // A date reads as an instant of the years 1 to 9999, or as absent.
    if (auto ms = pl::date_ms(node); ms && (*ms < kFirstMs || *ms >= kEndMs)) std::abort();
    (void)device::plist::integer_of(node);
    (void)device::plist::real_of(node);
    if (auto size = pl::array_size(node)) {
        if (device::plist::size_of_array(node) != *size) std::abort();
        for (std::uint64_t i = 0; i < *size; ++i) walk(pl::element(node, i), depth + 1);
        if (pl::element(node, *size) != nullptr) std::abort();
    }
    if (pl::is(node, PLIST_DICT)) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // Keys are left unread: the library's only key reader aborts on a key
        // that holds a NUL. The program reads keys only in the backup engine.
        for (;;) {
            plist_t value = nullptr;
            plist_dict_next_item(node, it, nullptr, &value);
            if (!value) break;
            walk(value, depth + 1);
        }
        std::free(it);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    if (auto root = pl::parse(bytes)) walk(root->get(), 0);
    (void)pl::parse_dictionary(bytes);
    (void)device::plist_parse(bytes);
    (void)device::plist::parse(bytes);
    return 0;
}
