// The keybag of an encrypted backup: records of a 4-letter tag, a 32-bit
// big-endian length and a value. The password unlocks its class keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "store/crypto.h"

// One class key section of the keybag.
struct ClassKey {
    Bytes wrapped_key;                  // "WPKY"; empty when absent
    std::uint32_t protection_class = 0; // "CLAS"
    std::uint32_t wrap = 0;             // "WRAP"; bit value 2: wrapped with the password key
};

struct Keybag {
    Bytes salt;                         // "SALT"
    std::uint32_t iter = 0;             // "ITER"
    std::optional<Bytes> dpsl;          // "DPSL"
    std::optional<std::uint32_t> dpic;  // "DPIC"
    std::vector<ClassKey> class_keys;   // in the order they were closed

    // Fails with Format "truncated keybag" when a record runs past the end,
    // "keybag missing SALT/ITER" when the salt is empty or the count is 0.
    static Result<Keybag> parse(ByteView data);

    // Derives the password key and unwraps every class key wrapped with it.
    // A key that does not unwrap means the password is wrong: WrongPassword.
    // Iteration counts beyond ten times the real ones (ITER over 100,000, a
    // DPIC that applies over 100,000,000) are refused at once with Format
    // "keybag ITER of {} exceeds the limit of 100000" (or DPIC ... 100000000).
    // `password` is the password's UTF-8 bytes, unchanged.
    static Result<ClassKeys> unlock(const Keybag& keybag, ByteView password);
};
