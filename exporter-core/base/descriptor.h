// An open file descriptor with one owner, which closes it.
#pragma once

#include <unistd.h>

#include <utility>

namespace files {

class Descriptor {
public:
    Descriptor() noexcept = default;
    // Takes over `fd`; a negative one is no descriptor.
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who closes it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes now and returns close(2)'s own result (0, or -1 with errno set),
    // which can carry a delayed write failure on some file systems; 0 when
    // there is nothing to close.
    int close() noexcept { return fd_ >= 0 ? ::close(release()) : 0; }

private:
    int fd_ = -1;
};

}  // namespace files
