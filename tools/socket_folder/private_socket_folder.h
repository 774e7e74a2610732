// A socket folder of the test process's own, at the place where the core
// always looks for usbmuxd.
//
// The core connects to one fixed usbmuxd socket that nothing can redirect.
// To put a simulated iPhone there without touching the machine, the test
// program moves itself into a mount namespace of its own (a user namespace
// with it when it is not root) and mounts an empty tmpfs over the folder that
// holds the socket. Only this process sees the change, and it ends with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace socket_folder {

// The socket the core connects to.
inline constexpr const char* kUsbmuxdSocket = "/var/run/usbmuxd";

// Gives the process a private, empty folder in place of the one holding
// `socket`. Must run before the process starts its first thread: only the
// calling thread moves into the new namespaces, and the kernel refuses a new
// user namespace to a process with threads. Gives why, when the system
// refuses any step.
std::optional<std::string> make_socket_folder_private(const std::filesystem::path& socket);

// What main() found: nothing when the socket folder is private, else why not.
const std::optional<std::string>& socket_folder_refusal();
void set_socket_folder_refusal(std::optional<std::string> why);

}  // namespace socket_folder
