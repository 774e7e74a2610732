/*
 * Turns a failure's text into the caller's error status, or throws it as a named argument error
 * that run_entry reports with code 2.
 */
#include "frame.h"

namespace ffi {

void set_status(MessageCoreCallStatus* status, std::int8_t code, std::string_view bytes) noexcept {
    if (!status) return;
    status->code = code;
    try {
        status->error_buf = make_buffer(bytes);
    } catch (...) {
        status->error_buf = {0, 0, nullptr};
    }
}

void argument_failure(std::string_view name, std::string_view reader_text) {
    throw std::runtime_error(fmt::format("Failed to convert arg '{}':\n{}", name, reader_text));
}

}  // namespace ffi
