// The visible text of a message: the archived message body (a typedstream
// from the "attributedBody" column) and the cleaning of the "text" column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "store/message_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> body(data, data + size);
    auto decoded = messages::decode_attributed_body(body);
    // What the decoder gives is shown and exported as text.
    if (decoded && !utf8::is_valid(*decoded)) std::abort();
    auto from_body = messages::message_text(std::nullopt, body);
    if (from_body && from_body->empty()) std::abort();

    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)messages::message_text(text, std::nullopt);
    return 0;
}
