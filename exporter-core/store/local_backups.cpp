/*
 * Lists the backup folders inside a root and describes a folder by its Manifest.plist. scan walks
 * the root, passes each folder that holds a manifest to describe, drops the ones it fails on and
 * sorts the rest by date. Called directly, describe hands its error to the caller instead. No
 * state is kept between calls.
 */
#include "store/local_backups.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"
#include "store/property_list.h"

namespace local_backups {

namespace {

// Follows a link, so that a link to a regular file is then refused by the
// reading with a text of its own.
bool has_manifest(const std::filesystem::path& folder) {
    // With an error code the check does not throw; a path that cannot be examined counts as having
    // no manifest.
    std::error_code code;
    return std::filesystem::is_regular_file(folder / "Manifest.plist", code);
}

}  // namespace

Result<LocalBackup> describe(const std::filesystem::path& path) {
    if (!has_manifest(path))
        return fail(error::Error::not_found(
            fmt::format("{} is not an iPhone backup (no Manifest.plist)", utf8::lossy(path.native()))));
    property_list::Plist manifest = TRY(property_list::read_dictionary(path, "Manifest.plist"));
    // Compared with true, so a missing or non-boolean value counts as not encrypted. It is read
    // here because the manifest is moved away just below.
    const bool encrypted = property_list::boolean(property_list::item(manifest.get(), "IsEncrypted")) == true;
    return LocalBackup{
        .path = path,
        .encrypted = encrypted,
        .info = Backup::describe_manifest(std::move(manifest)),
    };
}

Result<std::vector<LocalBackup>> scan(const std::filesystem::path& root) {
    std::error_code code;
    std::filesystem::directory_iterator entries(root, code);
    if (code) {
        if (code == std::errc::no_such_file_or_directory)
            return std::vector<LocalBackup>{};
        return fail(error::from_error_code(code));
    }

    std::vector<LocalBackup> backups;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(code)) {
        if (code)
            break;  // an unreadable rest of the listing ends it, as unreadable entries are skipped
        const std::filesystem::path path = root / it->path().filename();
        if (!has_manifest(path))
            continue;
        if (auto backup = describe(path))
            backups.push_back(std::move(*backup));
    }

    // Equal dates compare as equivalent, and so do two undated backups; the stable sort then
    // leaves them in listing order.
    std::stable_sort(backups.begin(), backups.end(), [](const LocalBackup& a, const LocalBackup& b) {
        const auto& x = a.info.backup_date_ms;
        const auto& y = b.info.backup_date_ms;
        if (x && y)
            return *x > *y;
        return x.has_value() && !y.has_value();
    });
    return backups;
}

std::optional<std::filesystem::path> default_system_root() {
    const char* home = std::getenv("HOME");
    // An empty HOME is still a set one: it gives a relative path, and USERPROFILE is not asked.
    if (!home)
        home = std::getenv("USERPROFILE");
    if (!home)
        return std::nullopt;
    return std::filesystem::path(home) / "Library/Application Support/MobileSync/Backup";
}

}  // namespace local_backups
