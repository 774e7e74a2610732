// What the backup tests compare folders by: every item below a folder by its
// relative path, with a file's contents, "dir" for a folder and "link" for a
// symbolic link (never followed). Only the tests include this.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace device::test_support {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::map<std::string, std::string> tree(const std::filesystem::path& dir) {
    std::map<std::string, std::string> seen;
    if (!std::filesystem::exists(dir)) return seen;
    for (auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::string key = std::filesystem::relative(entry.path(), dir).string();
        if (entry.is_symlink()) seen[key] = "link";
        else if (entry.is_directory()) seen[key] = "dir";
        else seen[key] = read_file(entry.path());
    }
    return seen;
}

}  // namespace device::test_support
