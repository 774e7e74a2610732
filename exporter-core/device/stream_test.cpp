/*
 * Runs UnixStream against a real Unix-domain socket whose far end the test holds as a plain
 * descriptor, so each test decides when bytes arrive, stall or stop. The fixture listens, and
 * connect() pairs one stream with one accepted peer. Tests then move bytes through block_on, a
 * single poll made by hand, or a read-ahead. Together they reach both the direct calls on a ready
 * socket and the waits that go through the driver thread.
 */
#include "device/stream.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace device {
namespace {

// A listening socket in a fresh folder, and the far end of the one
// connection that a UnixStream makes to it.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process reuse the path, which works because TearDown removes the folder.
        folder_ = std::filesystem::temp_directory_path() / ("qv-stream-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "s").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 1), 0);
    }
    void TearDown() override {
        // Negative means nothing to close: no peer was accepted, or the test closed it and
        // exchanged in -1, which prevents a second close.
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
        std::filesystem::remove_all(folder_);
    }

    std::unique_ptr<UnixStream> connect() {
        // Connecting completes before accept runs, because the kernel queues the connection on the
        // listening socket. One thread can therefore do both ends in turn.
        auto stream = block_on(UnixStream::connect(path_));
        EXPECT_TRUE(stream) << stream.error().description;
        peer_ = ::accept(listener_, nullptr, nullptr);
        EXPECT_GE(peer_, 0);
        return stream ? std::move(*stream) : nullptr;
    }

    static Bytes pattern(std::size_t size) {
        Bytes bytes(size);
        // The i / 251 term stops the pattern repeating every 256 bytes: byte 0 is 0, but byte 256
        // is 1792 + 1, which truncates to 1. A dropped block of 256 bytes therefore shows in the
        // comparison.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    }

    std::filesystem::path folder_;
    std::string path_;
    int listener_ = -1;
    int peer_ = -1;
};

TEST_F(StreamTest, BytesCrossInOrderWhetherOrNotTheSocketWasReady) {
    auto stream = connect();
    ASSERT_TRUE(stream);

    // Far more than the socket holds: the write has to wait for the peer.
    const Bytes sent = pattern(8u << 20);
    Bytes received;
    std::thread peer([&] {
        std::vector<std::uint8_t> buffer(100'000);
        while (received.size() < sent.size()) {
            // Pausing 20 ms before each read of the first 200,000 bytes keeps the socket full, so
            // the writer has to wait; the rest is drained without delay.
            std::this_thread::sleep_for(received.size() < 200'000 ? 20ms : 0ms);
            ssize_t n = ::read(peer_, buffer.data(), buffer.size());
            if (n <= 0) break;
            received.insert(received.end(), buffer.begin(), buffer.begin() + n);
        }
        // Answers only after a while, so the read below waits for the socket.
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(::write(peer_, "answer", 6), 6);
    });
    ASSERT_TRUE(block_on(stream->write_all(sent)));
    auto answer = block_on(stream->read_exact(6));
    // The peer thread fills `received`, so it may be compared only after the join.
    peer.join();
    EXPECT_TRUE(received == sent);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(std::string(answer->begin(), answer->end()), "answer");

    // Bytes already waiting are taken at once, up to the buffer given.
    ASSERT_EQ(::write(peer_, "0123456789", 10), 10);
    // Four of the ten bytes fit here. The other six stay in the socket, and read_some(100) returns
    // those six instead of waiting for more.
    std::uint8_t small[4];
    auto got = block_on(stream->read_into(small));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 4u);
    EXPECT_EQ(std::string(small, small + 4), "0123");
    auto rest = block_on(stream->read_some(100));
    ASSERT_TRUE(rest);
    EXPECT_EQ(std::string(rest->begin(), rest->end()), "456789");
}

TEST_F(StreamTest, AReadDroppedWhileWaitingLosesNothing) {
    auto stream = connect();
    ASSERT_TRUE(stream);
    {
        std::uint8_t buffer[16];
        auto waiting = stream->read_into(buffer);
        Context cx{Waker([] {})};
        // This poll finds the socket empty and asks the driver to wait for readiness. Leaving the
        // block destroys the task and cancels that wait, which takes no bytes itself, so the next
        // read still gets all four.
        EXPECT_FALSE(waiting.poll(cx));
    }
    ASSERT_EQ(::write(peer_, "kept", 4), 4);
    auto read = block_on(stream->read_exact(4));
    ASSERT_TRUE(read) << read.error().description;
    EXPECT_EQ(std::string(read->begin(), read->end()), "kept");
}

TEST_F(StreamTest, ThePeerClosingFailsReadsAndWrites) {
    auto stream = connect();
    ASSERT_TRUE(stream);
    ::close(std::exchange(peer_, -1));
    auto read = block_on(stream->read_some(16));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().description, "the device connection was closed");
    // No SIGPIPE: the failure comes back as a value.
    auto written = block_on(stream->write_all(pattern(1 << 16)));
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().description.find("cannot write to the device connection"), std::string::npos);
}

// What a read-ahead delivered, with a switch for whether it has room.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    std::vector<std::string> ends;
    // Starts false so that the first delivery pauses the reading. Read and changed under `mutex`,
    // since deliveries run on the driver thread.
    bool room = false;

    bool wait_for(std::size_t size) {
        std::unique_lock lock(mutex);
        // An end also stops the wait, so an unreachable size such as SIZE_MAX waits for the end
        // alone. The result is false if neither comes within 10 s.
        return changed.wait_for(lock, 10s, [&] { return bytes.size() >= size || !ends.empty(); });
    }
};

TEST_F(StreamTest, AReadAheadPausesWithoutRoomUntilResumedAndEndsOnce) {
    auto stream = connect();
    ASSERT_TRUE(stream);
    // Shared with both callbacks, so a late call on the driver thread still finds it if a failed
    // assertion leaves the test early.
    auto arrivals = std::make_shared<Arrivals>();
    auto ahead = stream->read_ahead(
        [arrivals](std::span<const std::uint8_t> bytes) {
            std::lock_guard lock(arrivals->mutex);
            arrivals->bytes.append(bytes.begin(), bytes.end());
            arrivals->changed.notify_all();
            // This answer decides whether the driver starts another read.
            return arrivals->room;
        },
        [arrivals](error::DeviceError failure) {
            std::lock_guard lock(arrivals->mutex);
            arrivals->ends.push_back(failure.description);
            arrivals->changed.notify_all();
        });
    ASSERT_TRUE(ahead);

    ASSERT_EQ(::write(peer_, "first", 5), 5);
    ASSERT_TRUE(arrivals->wait_for(5));
    // No room: what comes next stays in the socket until resumed.
    ASSERT_EQ(::write(peer_, "second", 6), 6);
    // Gives an unwanted read time to show itself; checking at once could pass before it arrived.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(arrivals->mutex);
        EXPECT_EQ(arrivals->bytes, "first");
        // Must be set before resuming, or the next delivery would answer false and pause the
        // reading again.
        arrivals->room = true;
    }
    ahead->resume();
    // The first resume leaves a read outstanding, so the second finds one in progress and returns
    // without starting another.
    ahead->resume();  // a second resume reads nothing twice
    ASSERT_TRUE(arrivals->wait_for(11));

    ::close(std::exchange(peer_, -1));
    ASSERT_TRUE(arrivals->wait_for(SIZE_MAX));
    // Leaves time for a second end to arrive, which the comparison with a single entry would
    // catch.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(arrivals->mutex);
    EXPECT_EQ(arrivals->bytes, "firstsecond");
    EXPECT_EQ(arrivals->ends, std::vector<std::string>{"the device connection was closed"});
}

}  // namespace
}  // namespace device
