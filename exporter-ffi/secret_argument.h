// A password passed into an entry: an optional text. It is read straight from
// its buffer into one text, with no copy in between, and both the buffer and
// the text are overwritten before their memory is given back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "buffer.h"
#include "message_core.h"

namespace ffi {

class SecretArgument {
public:
    explicit SecretArgument(MessageCoreByteBuffer buffer);
    ~SecretArgument();
    SecretArgument(const SecretArgument&) = delete;
    SecretArgument& operator=(const SecretArgument&) = delete;

    // The text, read once, in the serialized form of an optional text. One
    // that cannot be read ends the call like any other argument (code 2).
    const std::optional<std::string>& lift(std::string_view name);

private:
    OwnedBuffer buffer_;
    std::optional<std::string> text_;
};

}  // namespace ffi
