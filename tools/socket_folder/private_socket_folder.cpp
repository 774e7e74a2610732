/*
 * Hides the folder of a socket behind an empty tmpfs that only the calling thread and what it
 * later starts can see. The order is fixed: resolve the folder, enter a mount namespace, stop
 * propagation, mount, then check that the socket path is gone. The first step that fails ends the
 * run and returns its reason as text; an empty optional means success. A separate process-wide
 * value keeps the outcome for later readers.
 */
#include "socket_folder/private_socket_folder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace socket_folder {
namespace {

std::string failed(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

std::optional<std::string> write_proc_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failed(std::string("open ") + path, errno);
    // The kernel takes an id map only in a single write, so a short write counts as failure and is
    // not continued.
    const auto written = ::write(fd, text.data(), text.size());
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) return failed(std::string("write ") + path, error);
    return std::nullopt;
}

// A mount namespace of our own: directly as root, else inside a new user
// namespace where this user is mapped to root.
std::optional<std::string> enter_mount_namespace() {
    if (::unshare(CLONE_NEWNS) == 0) return std::nullopt;
    const int as_is = errno;
    // Both ids are read before unshare: in a new user namespace without a map they would read as
    // the overflow id.
    const auto uid = ::getuid();
    const auto gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failed("no mount namespace of its own: " + failed("as this user", as_is) + "; with a user namespace",
                      errno);
    // Without privileges, the kernel refuses gid_map until setgroups is denied.
    if (auto why = write_proc_file("/proc/self/setgroups", "deny")) return why;
    // For uid 1000 this writes "0 1000 1": one id, root inside, 1000 outside.
    if (auto why = write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")) return why;
    if (auto why = write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) return why;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> make_socket_folder_private(const std::filesystem::path& socket) {
    std::error_code error;
    // "/var/run" is usually a link to "/run": the mount goes on the real folder.
    const auto folder = std::filesystem::canonical(socket.parent_path(), error);
    if (error) return "cannot resolve " + socket.parent_path().string() + ": " + error.message();
    if (auto why = enter_mount_namespace()) return why;
    // Nothing mounted from here on may propagate back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("making the mounts private", errno);
    if (::mount("qv-test-sockets", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return failed("mounting a tmpfs over " + folder.string(), errno);
    if (std::filesystem::exists(socket, error)) return socket.string() + " still exists in the private folder";
    return std::nullopt;
}

namespace {
// Starts as a refusal, so a program that skips the setup does not pass for private.
std::optional<std::string>& refusal() {
    static std::optional<std::string> why = "the socket folder was never made private";
    return why;
}
}  // namespace

const std::optional<std::string>& socket_folder_refusal() { return refusal(); }
void set_socket_folder_refusal(std::optional<std::string> why) { refusal() = std::move(why); }

}  // namespace socket_folder
