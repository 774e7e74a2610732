#include "store/keybag.h"

#include <cstring>

#include <fmt/format.h>

#include "secret_memory.h"

namespace {

// Integer values are big-endian; a longer value keeps its last four bytes.
std::uint32_t read_uint(ByteView value) {
    std::uint32_t result = 0;
    for (auto byte : value)
        result = (result << 8) | byte;
    return result;
}

bool tag_is(ByteView tag, const char (&name)[5]) { return std::memcmp(tag.data(), name, 4) == 0; }

constexpr std::uint32_t wrapped_with_password = 2;

// Real backups use DPIC 10,000,000 and ITER 10,000. The counts come from the
// backup folder and are run before the password can be checked, so a
// hostile count near 2^32 would keep the open busy for hours: anything over
// ten times the real counts is refused.
constexpr std::uint32_t max_iter = 100'000;
constexpr std::uint32_t max_dpic = 100'000'000;

}  // namespace

Result<Keybag> Keybag::parse(ByteView data) {
    Keybag keybag;
    std::optional<ClassKey> open;
    bool own_uuid_seen = false;

    // Offsets are 64-bit so that a hostile length can never wrap around.
    std::uint64_t offset = 0;
    const std::uint64_t size = data.size();
    while (size - offset >= 8) {
        ByteView tag = data.subspan(offset, 4);
        const std::uint64_t length = read_uint(data.subspan(offset + 4, 4));
        const std::uint64_t value_start = offset + 8;
        if (length > size - value_start)
            return fail(error::Error::format("truncated keybag"));
        ByteView value = data.subspan(value_start, length);
        offset = value_start + length;

        if (tag_is(tag, "UUID")) {
            if (!own_uuid_seen) {
                own_uuid_seen = true;
            } else {
                if (open)
                    keybag.class_keys.push_back(std::move(*open));
                open = ClassKey{};
            }
        } else if (tag_is(tag, "CLAS")) {
            if (open)
                open->protection_class = read_uint(value);
        } else if (tag_is(tag, "WRAP")) {
            if (open)
                open->wrap = read_uint(value);
        } else if (tag_is(tag, "WPKY")) {
            if (open)
                open->wrapped_key.assign(value.begin(), value.end());
        } else if (tag_is(tag, "SALT")) {
            keybag.salt.assign(value.begin(), value.end());
        } else if (tag_is(tag, "ITER")) {
            keybag.iter = read_uint(value);
        } else if (tag_is(tag, "DPSL")) {
            keybag.dpsl = Bytes(value.begin(), value.end());
        } else if (tag_is(tag, "DPIC")) {
            keybag.dpic = read_uint(value);
        }
    }
    if (open)
        keybag.class_keys.push_back(std::move(*open));

    if (keybag.salt.empty() || keybag.iter == 0)
        return fail(error::Error::format("keybag missing SALT/ITER"));
    return keybag;
}

Result<ClassKeys> Keybag::unlock(const Keybag& keybag, ByteView password) {
    if (keybag.dpsl && keybag.dpic && *keybag.dpic > max_dpic)
        return fail(error::Error::format(fmt::format("keybag DPIC of {} exceeds the limit of {}", *keybag.dpic, max_dpic)));
    if (keybag.iter > max_iter)
        return fail(error::Error::format(fmt::format("keybag ITER of {} exceeds the limit of {}", keybag.iter, max_iter)));
    // Newer keybags first stretch the password with SHA-256; both the salt and
    // the count must be there for that stage to apply.
    // Both keys stand for the password: wiped on every way out.
    const bool stretch = keybag.dpsl && keybag.dpic;
    Key256 stretched{};
    secret::WipeOnExit wipe_stretched(stretched);
    if (stretch)
        stretched = TRY(backup::pbkdf2(backup::Digest::Sha256, password, *keybag.dpsl, *keybag.dpic));
    ByteView first_stage = stretch ? ByteView(stretched) : password;
    Key256 password_key{};
    secret::WipeOnExit wipe(password_key);
    password_key = TRY(backup::pbkdf2(backup::Digest::Sha1, first_stage, keybag.salt, keybag.iter));

    ClassKeys keys;
    for (const ClassKey& class_key : keybag.class_keys) {
        if ((class_key.wrap & wrapped_with_password) == 0 || class_key.wrapped_key.empty())
            continue;
        auto unwrapped = backup::aes_unwrap(password_key, class_key.wrapped_key);
        if (!unwrapped)
            return fail(error::Error::wrong_password());
        if (unwrapped->size() != 32) {
            secret::wipe(*unwrapped);
            return fail(error::Error::format("class key not 32 bytes"));
        }
        Key256 key;
        std::memcpy(key.data(), unwrapped->data(), 32);
        secret::wipe(*unwrapped);
        keys[class_key.protection_class] = key;
    }
    if (keys.empty())
        return fail(error::Error::format("no class keys in keybag"));
    return keys;
}
