#include "export/mount_table.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "base/file_io.h"

namespace export_ {

namespace fs = std::filesystem;

namespace {

// The table escapes a space, a tab, a line break and a backslash in a path
// as a backslash and three octal digits.
fs::path unescaped(std::string_view field) {
    const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool escape = field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && is_octal(field[i + 1]) &&
                            is_octal(field[i + 2]) && is_octal(field[i + 3]);
        if (escape) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return fs::path(out);
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos)
            return fields;
        line.remove_prefix(space + 1);
    }
}

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    return code == std::errc{} && end == text.data() + text.size();
}

bool parse_file_system(std::string_view text, FileSystemId& id) {
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos && parse_number(text.substr(0, colon), id.major) &&
           parse_number(text.substr(colon + 1), id.minor);
}

// Fields: id, parent id, major:minor, root, mount point, mount options,
// any number of optional fields, "-", then the file system's own fields.
std::optional<Mount> parse_line(std::string_view line) {
    const std::vector<std::string_view> fields = fields_of(line);
    constexpr std::size_t separator_earliest = 6;
    const auto separator = std::find(fields.begin() + std::min(fields.size(), separator_earliest), fields.end(), "-");
    if (separator == fields.end() || separator + 1 == fields.end())
        return std::nullopt;
    Mount mount;
    if (!parse_number(fields[0], mount.id) || !parse_number(fields[1], mount.parent_id) ||
        !parse_file_system(fields[2], mount.file_system) || fields[3].empty() || fields[4].empty())
        return std::nullopt;
    mount.root = unescaped(fields[3]);
    mount.mount_point = unescaped(fields[4]);
    return mount;
}

// The path without ".", ".." or a trailing separator, so that paths compare
// part by part.
fs::path tidy(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (!out.has_filename() && out.has_relative_path())
        out = out.parent_path();
    return out;
}

// The parts of `path` below `folder`, or nothing when `path` is neither
// `folder` nor inside it. Both tidy.
std::optional<fs::path> below(const fs::path& folder, const fs::path& path) {
    const auto [stop, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (stop != folder.end())
        return std::nullopt;
    fs::path out;
    for (auto part = rest; part != path.end(); ++part)
        out /= *part;
    return out;
}

std::size_t depth(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

// Of the mounts stacked on one point, the one on top: no other mount there
// is mounted on it.
const Mount* top_of(const std::vector<const Mount*>& stack) {
    for (auto candidate = stack.rbegin(); candidate != stack.rend(); ++candidate) {
        const auto mounted_on_it = [&](const Mount* other) { return other != *candidate && other->parent_id == (*candidate)->id; };
        const bool covered = std::any_of(stack.begin(), stack.end(), mounted_on_it);
        if (!covered)
            return *candidate;
    }
    return stack.empty() ? nullptr : stack.back();
}

}  // namespace

Result<std::vector<Mount>> parse_mount_table(std::string_view text) {
    std::vector<Mount> mounts;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        std::optional<Mount> mount = parse_line(line);
        if (!mount)
            return fail(error::Error::format(fmt::format("mount table line {} is not understood", number)));
        mounts.push_back(std::move(*mount));
    }
    return mounts;
}

Result<std::vector<Mount>> read_mount_table() {
    auto bytes = files::read_all("/proc/self/mountinfo");
    if (!bytes)
        return fail(error::Error::io("could not read the mount table: " + bytes.error().display()));
    return parse_mount_table(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<RealPlace> real_place(std::span<const Mount> mounts, const fs::path& path) {
    const fs::path wanted = tidy(path);
    std::vector<const Mount*> holders;
    std::size_t deepest = 0;
    for (const Mount& mount : mounts) {
        const fs::path point = tidy(mount.mount_point);
        if (!point.is_absolute() || !below(point, wanted))
            continue;
        if (depth(point) > deepest) {
            holders.clear();
            deepest = depth(point);
        }
        if (depth(point) == deepest)
            holders.push_back(&mount);
    }
    const Mount* holder = top_of(holders);
    if (!holder)
        return std::nullopt;
    const fs::path rest = *below(tidy(holder->mount_point), wanted);
    return RealPlace{holder->file_system, tidy(holder->root / rest)};
}

bool lies_within(const RealPlace& place, const RealPlace& folder) {
    return place.file_system == folder.file_system && below(tidy(folder.path), tidy(place.path)).has_value();
}

}  // namespace export_
