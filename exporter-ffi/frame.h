// The frame every synchronous entry runs in: how an operation's outcome
// becomes the caller's status.
//
//   code 0: the body returned a value; it is returned, the status untouched.
//   code 1: the body returned an error::Error; the status holds its CoreError.
//   code 2: something was thrown (an argument that could not be read, a
//           callback failure, a broken buffer, ...); the status holds the
//           message, or "Unknown panic!" when the failure carries none.
// Nothing escapes the frame: entries are noexcept.
#pragma once

#include <exception>
#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/error.h"
#include "buffer.h"
#include "message_core.h"
#include "records.h"
#include "wire.h"

namespace ffi {

// Sets a failure status; leaves the buffer empty when even making it fails.
void set_status(MessageCoreCallStatus* status, std::int8_t code, std::string_view bytes) noexcept;

// An argument that could not be read ends the call with code 2 and this text.
[[noreturn]] void argument_failure(std::string_view name, std::string_view reader_text);

// Reads a top-level argument of type T from its buffer (consumed).
template <class T>
T lift_argument(std::string_view name, const OwnedBuffer& buffer) {
    auto value = wire::lift<T>(buffer.check());
    if (!value) argument_failure(name, value.error());
    return std::move(*value);
}

template <class T> struct is_expected : std::false_type {};
template <class T, class E> struct is_expected<std::expected<T, E>> : std::true_type {};

// Runs `body` and reports its outcome. `body` returns the lowered value, or a
// std::expected of it with an error::Error for operations that can fail.
template <class Body>
auto run_entry(MessageCoreCallStatus* status, Body&& body) noexcept {
    using Returned = std::invoke_result_t<Body>;
    using Lowered = typename decltype([] {
        if constexpr (is_expected<Returned>::value) return std::type_identity<typename Returned::value_type>{};
        else return std::type_identity<Returned>{};
    }())::type;
    auto empty = []() -> Lowered {
        if constexpr (std::is_same_v<Lowered, void>) return;
        else return Lowered{};
    };
    try {
        if constexpr (is_expected<Returned>::value) {
            auto outcome = body();
            if (!outcome) {
                auto bytes = wire::lower(CoreError::from(outcome.error()));
                set_status(status, 1, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
                return empty();
            }
            if constexpr (!std::is_same_v<Lowered, void>) return std::move(*outcome);
            else return;
        } else {
            return body();
        }
    } catch (const std::exception& failure) {
        set_status(status, 2, failure.what());
    } catch (...) {
        set_status(status, 2, "Unknown panic!");
    }
    return empty();
}

}  // namespace ffi
