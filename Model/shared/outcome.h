// What a call into the core gave: its value, or the failure to show. The core's
// caller library throws; the models catch once, at the worker, and carry the
// failure as a value from there on, so nothing is thrown across a thread.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core_client/records.h"

namespace qv {

// A failure that is not an operation's own error: an unexpected status of the
// core, or an exception from the application's side of the call.
struct InternalFailure {
    std::string detail;
    bool operator==(const InternalFailure&) const = default;
};

using Failure = std::variant<core_client::CoreError, InternalFailure>;

template <typename T>
using Outcome = std::expected<T, Failure>;

struct Done {
    bool operator==(const Done&) const = default;
};

// The failure's core error case, if it is one.
inline const core_client::CoreError* coreError(const Failure& failure) {
    return std::get_if<core_client::CoreError>(&failure);
}

inline bool isCase(const Failure& failure, core_client::CoreError::Case kind) {
    const auto* error = coreError(failure);
    return error && error->kind() == kind;
}

// Runs `call` and turns whatever it throws into a Failure.
template <typename Call>
auto capture(Call&& call) -> Outcome<std::conditional_t<std::is_void_v<std::invoke_result_t<Call>>, Done,
                                                         std::invoke_result_t<Call>>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
            std::forward<Call>(call)();
            return Done{};
        } else {
            return std::forward<Call>(call)();
        }
    } catch (const core_client::CoreError& error) {
        return std::unexpected(Failure{error});
    } catch (const std::exception& error) {
        return std::unexpected(Failure{InternalFailure{error.what()}});
    } catch (...) {
        return std::unexpected(Failure{InternalFailure{"unknown exception"}});
    }
}

}  // namespace qv
