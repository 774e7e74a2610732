/*
 * Parses the text of the mount table and works out on which file system, and at what path there,
 * an open folder lies. place_of_open_folder asks statx for the folder's mount id, finds that id's
 * line with find_mount, reads the folder's path from /proc/self/fd, takes the mount point off its
 * front and puts the rest behind the mount's root. Paths are tidied before they are compared,
 * because below matches them part by part. A line that cannot be parsed is a Format error with its
 * number, which place_of_open_folder passes on as an Io error with the same text.
 */
#include "export/mount_table.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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
        // All three digits must be present, and the first is at most 3 because \377 is 255, the
        // largest value of a byte. Anything else, such as "\9" or a backslash at the end, is
        // copied as it stands.
        const bool escape = field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && is_octal(field[i + 1]) &&
                            is_octal(field[i + 2]) && is_octal(field[i + 3]);
        if (escape) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            // Passes over the digits; the loop's own step passes the backslash. The decoded
            // character is not looked at again, so "\134040" gives the four characters "\040" and
            // not a space.
            i += 3;
        } else {
            out += field[i];
        }
    }
    return fs::path(out);
}

// The fields are views into `line` and live only as long as its text. Two spaces in a row give an
// empty field, and an empty line gives one empty field.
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
    // The number must fill the whole text: from_chars stops at the first foreign character, so
    // "0x" would otherwise pass as 0. Empty or overflowing text gives an error code. `number` may
    // have been written even when this returns false.
    return code == std::errc{} && end == text.data() + text.size();
}

bool parse_file_system(std::string_view text, FileSystemId& id) {
    const std::size_t colon = text.find(':');
    // Split at the first colon: "8:17" gives major 8 and minor 17, while a second colon would stay
    // in the minor part and fail there.
    return colon != std::string_view::npos && parse_number(text.substr(0, colon), id.major) &&
           parse_number(text.substr(colon + 1), id.minor);
}

// Fields: id, parent id, major:minor, root, mount point, mount options,
// any number of optional fields, "-", then the file system's own fields.
std::optional<Mount> parse_line(std::string_view line) {
    const std::vector<std::string_view> fields = fields_of(line);
    constexpr std::size_t separator_earliest = 6;
    // The six fixed fields are skipped, so a "-" among them is not taken for the separator.
    // std::min keeps the start inside a line with fewer fields.
    const auto separator = std::find(fields.begin() + std::min(fields.size(), separator_earliest), fields.end(), "-");
    // A line that gets past this has at least eight fields, which makes the indexes 0 to 4 below
    // valid.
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
    // "/a/b/" stays as it is under lexically_normal and has an empty filename; its parent path is
    // "/a/b". The root "/" has no relative path and is kept.
    if (!out.has_filename() && out.has_relative_path())
        out = out.parent_path();
    return out;
}

// The parts of `path` below `folder`, or nothing when `path` is neither
// `folder` nor inside it. Both tidy.
std::optional<fs::path> below(const fs::path& folder, const fs::path& path) {
    // Compares whole parts, so "/a/b-old" is not inside "/a/b". For "/a/b/c" the folder is used up
    // and `rest` stands at "c".
    const auto [stop, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (stop != folder.end())
        return std::nullopt;
    // Stays empty when both paths are equal; callers must tell this empty path from the missing
    // value above.
    fs::path out;
    for (auto part = rest; part != path.end(); ++part)
        out /= *part;
    return out;
}

// The lines of a mountinfo text with their numbers (from 1), empty ones
// left out, until `visit` returns false.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    std::size_t number = 0;
    while (!text.empty()) {
        // Counted before the test for an empty line, so that errors give the line's number in the
        // text itself.
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line break uses up the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && !visit(line, number))
            return;
    }
}

error::Error not_understood(std::size_t number) {
    return error::Error::format(fmt::format("mount table line {} is not understood", number));
}

// The id of the mount through which `folder` was opened.
Result<std::uint64_t> mount_id_of(int folder) {
    struct statx info {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so no path is looked up
    // that another mount could cover.
    if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID | STATX_NLINK, &info) != 0)
        return fail(error::Error::io("the system gives no mount id for it: " + error::IoError::from_errno(errno).text));
    // statx can succeed without filling every field asked for; stx_mask tells which ones hold a
    // value.
    if (!(info.stx_mask & STATX_MNT_ID))
        return fail(error::Error::io("the system gives no mount id for it"));
    // Its path would end in " (deleted)", a place it no longer has.
    if ((info.stx_mask & STATX_NLINK) && info.stx_nlink == 0)
        return fail(error::Error::io("it has been removed"));
    return info.stx_mnt_id;
}

// The path of an open folder as this process's root sees it.
Result<fs::path> path_of_open_folder(int folder) {
    const std::string link = fmt::format("/proc/self/fd/{}", folder);
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
    if (size < 0)
        return fail(error::Error::io("its path cannot be read: " + error::IoError::from_errno(errno).text));
    // readlink cuts a longer target without an error, so a completely filled buffer may hold only
    // part of the path.
    if (static_cast<std::size_t>(size) >= target.size())
        return fail(error::Error::io("its path is too long"));
    // readlink adds no terminating null; its return value is the only length there is.
    target.resize(static_cast<std::size_t>(size));
    if (!target.starts_with('/'))
        return fail(error::Error::io("it has no path from this process's root"));
    return fs::path(target);
}

}  // namespace

Result<std::vector<Mount>> parse_mount_table(std::string_view text) {
    std::vector<Mount> mounts;
    std::optional<std::size_t> bad_line;
    for_each_line(text, [&](std::string_view line, std::size_t number) {
        std::optional<Mount> mount = parse_line(line);
        if (!mount) {
            bad_line = number;
            return false;
        }
        mounts.push_back(std::move(*mount));
        return true;
    });
    // One bad line fails the whole table: the mounts gathered before it are dropped.
    if (bad_line)
        return fail(not_understood(*bad_line));
    return mounts;
}

Result<std::optional<Mount>> find_mount(std::string_view text, std::uint64_t id) {
    std::optional<Mount> found;
    std::optional<std::size_t> bad_line;
    for_each_line(text, [&](std::string_view line, std::size_t number) {
        std::uint64_t line_id = 0;
        // Only the text up to the first space is read here; the rest of the line is parsed once
        // the id matches.
        if (!parse_number(line.substr(0, line.find(' ')), line_id)) {
            bad_line = number;
            return false;
        }
        if (line_id != id)
            return true;
        // The search ends at this line whether or not it can be parsed. bad_line is what tells a
        // line that failed from an id that is nowhere in the table, as `found` is empty in both
        // cases.
        found = parse_line(line);
        if (!found)
            bad_line = number;
        return false;
    });
    if (bad_line)
        return fail(not_understood(*bad_line));
    return found;
}

Result<std::string> read_mount_table() {
    auto bytes = files::read_all("/proc/self/mountinfo");
    if (!bytes)
        return fail(error::Error::io("the mount table cannot be read: " + bytes.error().text()));
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

Result<RealPlace> place_of_open_folder(int folder, std::string_view table) {
    const std::uint64_t id = TRY(mount_id_of(folder));
    // Not unwrapped with TRY, because the Format error has to leave here as an Io error.
    const Result<std::optional<Mount>> mount = find_mount(table, id);
    if (!mount)
        return fail(error::Error::io(mount.error().text()));
    if (!*mount)
        return fail(error::Error::io(fmt::format("its mount ({}) is not in this process's mount table", id)));
    const fs::path path = tidy(TRY(path_of_open_folder(folder)));
    const std::optional<fs::path> rest = below(tidy((*mount)->mount_point), path);
    if (!rest)
        return fail(error::Error::io(fmt::format("its path is not below the point of its mount ({})", id)));
    // With root "/backups" seen at "/mnt/a", the open folder "/mnt/a/b" leaves the rest "b" and
    // lies at "/backups/b". For the mount point itself the rest is empty and the join ends in a
    // separator, which tidy removes.
    return RealPlace{(*mount)->file_system, tidy((*mount)->root / *rest)};
}

bool lies_within(const RealPlace& place, const RealPlace& folder) {
    // Asks whether there is a rest, not whether it is empty: an empty one means the same folder,
    // which counts as within. Both paths are tidied because a caller may pass "/backups/b/".
    return place.file_system == folder.file_system && below(tidy(folder.path), tidy(place.path)).has_value();
}

}  // namespace export_
