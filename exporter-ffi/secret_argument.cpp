/*
 * Decodes the tag, count and bytes from the owned buffer straight into text_ and returns a
 * reference to it. That reference holds the text only until the next lift or the destructor,
 * because both wipe it first.
 */
#include "secret_argument.h"

#include "frame.h"
#include "wire.h"

#include "secret_memory.h"

namespace ffi {

namespace {

void wipe(std::optional<std::string>& text) {
    if (text) secret::wipe(*text);
    text.reset();
}

}  // namespace

SecretArgument::SecretArgument(MessageCoreByteBuffer buffer) : buffer_(buffer, OwnedBuffer::Contents::secret) {}

SecretArgument::~SecretArgument() { wipe(text_); }

const std::optional<std::string>& SecretArgument::lift(std::string_view name) {
    wipe(text_);
    wire::Reader r(buffer_.check());
    const auto tag = r.integer<std::int8_t>();
    if (r.ok() && tag == 1) {
        const auto n = r.count();
        const auto run = n ? r.take(*n) : std::span<const std::uint8_t>();
        if (r.ok()) {
            const std::string_view bytes(reinterpret_cast<const char*>(run.data()), run.size());
            if (auto bad = wire::utf8_error(bytes)) r.fail(std::move(*bad));
            else text_.emplace(bytes);
        }
    } else if (r.ok() && tag != 0) {
        r.fail("unexpected tag byte for Option");
    }
    r.finish();
    if (!r.ok()) {
        // The text may already be set when finish finds leftover bytes, so it is wiped before
        // argument_failure ends the call.
        wipe(text_);
        argument_failure(name, r.failure());
    }
    return text_;
}

}  // namespace ffi
