// What usbmuxd answers, through the device listing as the program runs it:
// its framing, the device list, and the pair record of each listed phone.
// The input is everything usbmuxd says on one connection; it is written into
// a real Unix socket that the client reads as it would the system's usbmuxd.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "device/discovery.h"

namespace {

namespace fs = std::filesystem;

// Stays below what a Unix socket buffers, so that writing never waits for the reader.
constexpr std::size_t kMaxInput = 64 * 1024;

struct FakeUsbmuxd {
    fs::path folder;
    int listener = -1;

    FakeUsbmuxd() {
        std::string pattern = (fs::temp_directory_path() / "qv-fuzz-usbmuxd-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket_path();
        if (path.size() >= sizeof address.sun_path) std::abort();
        path.copy(address.sun_path, path.size());
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            std::abort();
    }
    ~FakeUsbmuxd() {
        ::close(listener);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string socket_path() const { return (folder / "usbmuxd").string(); }
};

FakeUsbmuxd& usbmuxd() {
    static FakeUsbmuxd instance;
    return instance;
}

using Listing = device::Task<Result<std::vector<device::ConnectedDevice>>>;

// Polls the listing and, as soon as its connection waits in the listener's
// backlog, accepts it, writes every answer and ends the connection's input:
// a client waiting for more then sees the end at once.
class Answered {
public:
    Answered(Listing listing, ByteView answers) : listing_(std::move(listing)), answers_(answers) {}
    Answered(Answered&& other) noexcept
        : listing_(std::move(other.listing_)), answers_(other.answers_), fd_(std::exchange(other.fd_, -1)) {}
    ~Answered() {
        if (fd_ >= 0) ::close(fd_);
    }

    std::optional<Result<std::vector<device::ConnectedDevice>>> poll(device::Context& cx) {
        for (;;) {
            if (auto done = listing_.poll(cx)) return done;
            if (fd_ >= 0 || !accept_and_answer()) return std::nullopt;
        }
    }

private:
    bool accept_and_answer() {
        fd_ = ::accept4(usbmuxd().listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd_ < 0) return false;  // not connected yet: its completion wakes us
        for (std::size_t at = 0; at < answers_.size();) {
            const ssize_t put = ::send(fd_, answers_.data() + at, answers_.size() - at, MSG_NOSIGNAL);
            if (put <= 0) std::abort();
            at += static_cast<std::size_t>(put);
        }
        ::shutdown(fd_, SHUT_WR);
        return true;
    }

    Listing listing_;
    ByteView answers_;
    int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    device::ClientConfig config;
    config.usbmuxd_socket = usbmuxd().socket_path();
    (void)device::block_on(Answered(device::list_devices(config), ByteView(data, size)));
    return 0;
}
