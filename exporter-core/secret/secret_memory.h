// Overwriting secrets (passwords, keys, what was derived from them) before
// their memory is given back. Used by the core and the window's models alike,
// so it depends on nothing but the C library.
#pragma once

#include <string.h>

#include <cstddef>

namespace secret {

// Overwrites `size` bytes at `data` with zeros, in a way the compiler may not
// drop as a store that nothing reads.
inline void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0)
        ::explicit_bzero(data, size);
}

// Overwrites all the storage a container holds: the whole capacity of a text
// or a vector (so also what it held before it shrank), every element of an
// array. Its size is left as it is.
template <class Container>
void wipe(Container& container) noexcept {
    if constexpr (requires { container.capacity(); })
        wipe(container.data(), container.capacity() * sizeof(*container.data()));
    else
        wipe(container.data(), container.size() * sizeof(*container.data()));
}

// Wipes a container when it goes out of scope, on every way out (an error
// returned early, an exception unwinding).
template <class Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container& container) noexcept : container_(container) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { wipe(container_); }

private:
    Container& container_;
};

}  // namespace secret
