// The device listing against the real usbmuxd daemon of the Debian package,
// at the socket the core always uses. The program runs in a mount namespace
// of its own with an empty tmpfs over the socket's folder (see
// socket_folder/private_socket_folder.h), so the daemon it starts there
// is seen by nothing else on the machine. With no phone attached the daemon
// answers with an empty list.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "device/discovery.h"
#include "device/usbmuxd.h"
#include "socket_folder/private_socket_folder.h"

extern char** environ;

namespace device {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDaemon = "/usr/sbin/usbmuxd";

class RealUsbmuxd : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto& why = socket_folder::socket_folder_refusal())
            GTEST_SKIP() << "no private folder for the usbmuxd socket: " << *why;
        ASSERT_TRUE(fs::exists(kDaemon)) << kDaemon << " is missing: scripts/install-deps installs usbmuxd";
        // A socket left by an earlier daemon would refuse, and look ready.
        fs::remove(socket_folder::kUsbmuxdSocket);
        log = fs::temp_directory_path() / ("qv-usbmuxd-" + std::to_string(::getpid()) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // In the foreground, as the user the test runs as (root of its namespace).
        char* const argv[] = {const_cast<char*>(kDaemon), const_cast<char*>("-f"), nullptr};
        const int spawned = ::posix_spawn(&daemon, kDaemon, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0) << "cannot start " << kDaemon;
        for (int i = 0; i < 200 && !accepting(); ++i) {
            int status = 0;
            if (::waitpid(daemon, &status, WNOHANG) == daemon) {
                daemon = 0;
                FAIL() << "usbmuxd ended at start:\n" << daemon_log();
            }
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(accepting()) << "usbmuxd does not accept connections:\n" << daemon_log();
    }
    void TearDown() override {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            int status = 0;
            ::waitpid(daemon, &status, 0);
        }
        if (!log.empty()) fs::remove(log);
    }

    static bool accepting() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_folder::kUsbmuxdSocket, sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    std::string daemon_log() const {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pid_t daemon = 0;
    fs::path log;
};

TEST_F(RealUsbmuxd, ListsNoPhoneAndAnswersEveryListing) {
    // The daemon itself answers: its device list, read with the client's own
    // request, is there and empty (no refusal, no missing socket).
    auto opened = block_on(UsbmuxdConnection::open(ClientConfig{}));
    ASSERT_TRUE(opened) << opened.error().description << "\n" << daemon_log();
    auto records = block_on(opened->list_devices());
    ASSERT_TRUE(records) << records.error().description;
    EXPECT_TRUE(records->empty());

    // The core's listing, as the window polls it, a few times over.
    for (int i = 0; i < 3; ++i) {
        auto listed = block_on(list_devices());
        ASSERT_TRUE(listed) << listed.error() << "\n" << daemon_log();
        EXPECT_TRUE(listed->empty());
    }
    // A phone looked up by its udid is not there: the daemon's empty list,
    // not a connection failure.
    auto found = block_on(find("00008030-001A2B3C4D5E802E"));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), error::Kind::NoDevice) << found.error();
}

}  // namespace
}  // namespace device
