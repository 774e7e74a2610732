// Removing what a failed operation leaves behind.
#pragma once

#include <filesystem>

namespace files {

// Removes `path` and everything below it (a link itself, never what it
// points to). A failure is ignored: this cleans up after another failure,
// whose error is the one worth reporting.
void remove_quietly(const std::filesystem::path& path);

// Removes `path` with remove_quietly when it goes out of scope, on every way
// out (an error returned, an exception unwinding), unless `keep` was called.
// It refers to the caller's path rather than copying it, so that making it
// right after creating the folder cannot fail; the path must outlive it.
class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(const std::filesystem::path& path) noexcept : path_(path) {}
    explicit RemoveUnlessKept(std::filesystem::path&&) = delete;
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    ~RemoveUnlessKept() {
        if (!kept_)
            remove_quietly(path_);
    }

    void keep() noexcept { kept_ = true; }

private:
    const std::filesystem::path& path_;
    bool kept_ = false;
};

}  // namespace files
