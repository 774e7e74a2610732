// Opening an encrypted backup leaves no copy of its password in the process's
// writable memory, freed memory included: the caller library's serialized
// form, the interface's buffer and the text the core reads from it are each
// overwritten before they are given back. (Freed memory keeps its bytes
// under the sanitizers, which hold it back from reuse.)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include "core_client/session.h"

namespace fs = std::filesystem;

namespace {

// The password, spelled backwards, so that the program's text holds it only
// in that order; its last sixteen characters are what the scan looks for (a
// freed block may lose its first bytes to the allocator's bookkeeping).
constexpr std::string_view backwards = "24-yrettab-esroh-rekram-vQ";
constexpr std::size_t sought = 16;

void wipe(std::string& text) { ::explicit_bzero(text.data(), text.capacity()); }

// Whether `bytes` holds the password's last characters.
bool holdsPassword(std::string_view bytes) {
    const char first = backwards[sought - 1];
    for (std::size_t at = bytes.find(first); at != std::string_view::npos && at + sought <= bytes.size();
         at = bytes.find(first, at + 1)) {
        bool match = true;
        for (std::size_t k = 0; k < sought && match; ++k) match = bytes[at + k] == backwards[sought - 1 - k];
        if (match) return true;
    }
    return false;
}

// The writable mappings of this process that hold the password's tail. The
// sanitizers' shadow (terabytes, reserved) is skipped.
std::vector<std::string> mappingsHoldingPassword() {
    std::vector<std::string> found;
    std::ifstream maps("/proc/self/maps");
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) return {"/proc/self/mem cannot be read"};
    std::vector<char> chunk(1 << 20);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.size() < 2 || permissions[0] != 'r' || permissions[1] != 'w') continue;
        const auto dash = range.find('-');
        const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (end - begin > (std::uint64_t{1} << 30)) continue;
        for (std::uint64_t at = begin; at < end; at += chunk.size() - sought) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
            const ssize_t read = ::pread(memory, chunk.data(), want, static_cast<off_t>(at));
            if (read <= 0) break;
            if (holdsPassword(std::string_view(chunk.data(), static_cast<std::size_t>(read)))) {
                found.push_back(line);
                break;
            }
            if (static_cast<std::size_t>(read) < chunk.size()) break;
        }
    }
    ::close(memory);
    return found;
}

TEST(PasswordCopies, OpeningWipesEveryCopyItMade) {
    const auto root = fs::temp_directory_path() / ("qv-password-" + std::to_string(::getpid()));
    fs::create_directories(root / "work");
    const auto backup = root / "encrypted";
    {
        // The fixture program gets the password on its command line; the
        // command is put together in place and wiped after the run.
        const std::string tool = QV_FIXTURE_BACKUP_TOOL;
        std::string command;
        command.reserve(tool.size() + backup.native().size() + backwards.size() + 8);
        command.append(tool).append(" '").append(backup.native()).append("' '");
        for (auto c = backwards.rbegin(); c != backwards.rend(); ++c) command.push_back(*c);
        command.append("'");
        ASSERT_EQ(std::system(command.c_str()), 0);
        wipe(command);
    }
    ASSERT_TRUE(mappingsHoldingPassword().empty()) << "the scan finds the password before any open";

    std::optional<std::string> password(std::in_place, backwards.rbegin(), backwards.rend());
    {
        auto session = core_client::BackupSession::open(backup.string(), password, (root / "work").string());
        EXPECT_EQ(session.summary().encrypted, true);
    }
    wipe(*password);

    for (const std::string& mapping : mappingsHoldingPassword()) ADD_FAILURE() << "the password is still in " << mapping;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
