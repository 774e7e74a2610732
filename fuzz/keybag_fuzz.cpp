// The keybag of an encrypted backup, as it comes from a backup folder's
// Manifest.plist: parsed, and unlocked with a fixed password when its
// iteration counts are small enough to keep each run short.
#include <cstddef>
#include <cstdint>

#include "store/keybag.h"

namespace {

// Unlocking costs one PBKDF2 round per count; real counts are far larger
// but exercise nothing more.
constexpr std::uint32_t kMaxRounds = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto keybag = Keybag::parse(ByteView(data, size));
    if (!keybag) return 0;
    if (keybag->iter > kMaxRounds || keybag->dpic.value_or(0) > kMaxRounds) return 0;
    (void)Keybag::unlock(*keybag, as_bytes("password"));
    return 0;
}
