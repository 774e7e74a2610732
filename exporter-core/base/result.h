// Results as values: `Result<T>` is the value or one `error::Error`.
//
//   Result<Manifest> load(...);
//   auto manifest = TRY(load(path));      // returns the error to our caller
//   TRY_VOID(write_all(fd, bytes));       // for Result<void>
#pragma once

#include <expected>

#include "base/error.h"

template <typename T>
using Result = std::expected<T, error::Error>;

using Unexpected = std::unexpected<error::Error>;

inline Unexpected fail(error::Error error) { return Unexpected(std::move(error)); }

// GNU statement expressions keep the idiom to one line at each call site.
#define TRY(expr)                                                        \
    ({                                                                   \
        auto&& qv_try_result_ = (expr);                                  \
        if (!qv_try_result_)                                             \
            return ::Unexpected(std::move(qv_try_result_).error());      \
        std::move(qv_try_result_).value();                               \
    })

#define TRY_VOID(expr)                                                   \
    do {                                                                 \
        auto&& qv_try_result_ = (expr);                                  \
        if (!qv_try_result_)                                             \
            return ::Unexpected(std::move(qv_try_result_).error());      \
    } while (false)
