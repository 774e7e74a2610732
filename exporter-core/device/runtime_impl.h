// The runtime's insides, shared by the modules that register sockets and
// timers with its driver. Not part of any contract.
#pragma once

#define ASIO_STANDALONE 1
#include <asio.hpp>

#include <thread>

#include "device/runtime.h"

namespace device {

struct Runtime::Impl {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    asio::thread_pool pool{2};
    std::thread driver;
};

}  // namespace device
