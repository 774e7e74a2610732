#include "store/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <system_error>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "store/file_io.h"
#include "store/folder_file.h"
#include "store/keybag.h"
#include "store/sqlite.h"
#include "store/utf8.h"

namespace pl = property_list;

namespace {

struct WipeKey {
    Key256& key;
    ~WipeKey() { OPENSSL_cleanse(key.data(), key.size()); }
};

// The encrypted manifest database, decrypted and checked, written to the work
// folder only once every check has passed.
Result<std::filesystem::path> decrypt_manifest_db(const ClassKeys& class_keys, ByteView manifest_key,
                                                  const std::filesystem::path& dir,
                                                  const std::filesystem::path& work_dir) {
    Key256 key = TRY(backup::unwrap_with_class(class_keys, manifest_key));
    WipeKey wipe{key};
    TRY_VOID(ManifestFiles::refuse_irregular(dir / "Manifest.db"));
    Bytes bytes = TRY(files::read_inside(dir, "Manifest.db"));
    TRY_VOID(backup::aes_cbc_decrypt(key, bytes));

    static constexpr char sqlite_header[16] = "SQLite format 3";  // with its NUL
    if (bytes.size() < 16 || std::memcmp(bytes.data(), sqlite_header, 16) != 0)
        return fail(error::Error::format("Manifest.db did not decrypt to SQLite"));

    TRY_VOID(files::create_private_folders(work_dir));
    // Written whole, padding included: SQLite ignores bytes past its last page.
    std::filesystem::path decrypted = work_dir / "Manifest.db";
    TRY_VOID(files::write_atomically(decrypted, bytes));
    return decrypted;
}

// A fileID names one file inside a two-character subfolder of the backup
// folder. Anything that could name another place is refused.
bool is_safe_file_id(std::string_view file_id) {
    if (file_id.size() < 2 || file_id == "." || file_id == "..")
        return false;
    if (file_id.find('/') != std::string_view::npos || file_id.find('\0') != std::string_view::npos)
        return false;
    // The first two bytes must be whole characters: they name the subfolder.
    if (!utf8::is_valid(file_id.substr(0, 2)))
        return false;
    // ".." as the subfolder would step out of the backup folder.
    return file_id.substr(0, 2) != "..";
}

// Drops the block padding when the record gives no usable size.
void cut_to_size(Bytes& bytes, std::optional<std::uint64_t> size) {
    if (size && *size <= bytes.size()) {
        bytes.resize(static_cast<std::size_t>(*size));
        return;
    }
    if (bytes.empty())
        return;
    const std::uint8_t pad = bytes.back();
    if (pad < 1 || pad > 16 || pad > bytes.size())
        return;
    for (std::size_t i = bytes.size() - pad; i < bytes.size(); ++i)
        if (bytes[i] != pad)
            return;
    bytes.resize(bytes.size() - pad);
}

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

}  // namespace

Backup::Backup(std::filesystem::path dir, pl::Plist manifest, std::filesystem::path manifest_db, ClassKeys class_keys,
               bool encrypted)
    : dir_(std::move(dir)),
      manifest_(std::move(manifest)),
      manifest_db_(std::move(manifest_db)),
      class_keys_(std::move(class_keys)),
      encrypted_(encrypted),
      files_(std::make_unique<ManifestFiles>(manifest_db_)) {}

Backup::~Backup() {
    for (auto& [protection_class, key] : class_keys_)
        OPENSSL_cleanse(key.data(), key.size());
}

Result<Backup> Backup::open(const std::filesystem::path& dir, const std::optional<std::string>& password,
                            const std::filesystem::path& work_dir) {
    pl::Plist manifest = TRY(pl::read_dictionary(dir, "Manifest.plist"));
    const bool encrypted = pl::boolean(pl::item(manifest.get(), "IsEncrypted")) == true;
    if (!encrypted)
        return Backup(dir, std::move(manifest), dir / "Manifest.db", {}, false);

    if (!password || password->empty())
        return fail(error::Error::password_required());
    auto keybag_bytes = pl::data(pl::item(manifest.get(), "BackupKeyBag"));
    if (!keybag_bytes)
        return fail(error::Error::format("Manifest.plist has no BackupKeyBag"));
    ClassKeys class_keys;
    {
        Keybag keybag = TRY(Keybag::parse(*keybag_bytes));
        class_keys = TRY(Keybag::unlock(keybag, as_bytes(*password)));
    }
    // Made before the manifest key is read, so that the class keys are wiped
    // on every way out.
    Backup backup(dir, std::move(manifest), work_dir / "Manifest.db", std::move(class_keys), true);

    auto manifest_key = pl::data(pl::item(backup.manifest(), "ManifestKey"));
    if (!manifest_key)
        return fail(error::Error::format("encrypted backup without ManifestKey"));
    TRY_VOID(decrypt_manifest_db(backup.class_keys_, *manifest_key, dir, work_dir));
    return backup;
}

std::filesystem::path Backup::stored_path(const FileEntry& entry) {
    return std::filesystem::path(entry.file_id.substr(0, 2)) / entry.file_id;
}

BackupDeviceInfo Backup::describe_manifest(pl::Plist manifest) {
    plist_t lockdown = pl::item(manifest.get(), "Lockdown");
    auto text = [&](const char* key) { return pl::string(pl::item(lockdown, key)).value_or(std::string()); };
    return BackupDeviceInfo{
        .device_name = text("DeviceName"),
        .udid = text("UniqueDeviceID"),
        .serial = text("SerialNumber"),
        .product_type = text("ProductType"),
        .ios_version = text("ProductVersion"),
        .backup_date_ms = pl::date_ms(pl::item(manifest.get(), "Date")),
    };
}

Result<std::optional<FileEntry>> Backup::find(const std::string& domain, const std::string& relative_path) const {
    return files_->find(domain, relative_path);
}

Result<std::optional<FileEntry>> Backup::find_sms_attachment(const std::string& filename) const {
    std::string_view path = filename;
    path = strip_repeated(path, "~/");
    path = strip_repeated(path, "/var/mobile/");
    path = strip_repeated(path, "/private/var/mobile/");
    return find("MediaDomain", std::string(path));
}

Result<Bytes> Backup::read(const FileEntry& entry) const {
    if (!is_safe_file_id(entry.file_id))
        return fail(error::Error::format("bad fileID"));
    Bytes bytes = TRY(files::read_inside(dir_, stored_path(entry)));
    if (!encrypted_)
        return bytes;

    if (!entry.file.encryption_key)
        return fail(error::Error::format(fmt::format("no EncryptionKey for {}", entry.relative_path)));
    Key256 key = TRY(backup::unwrap_with_class(class_keys_, *entry.file.encryption_key));
    WipeKey wipe{key};
    TRY_VOID(backup::aes_cbc_decrypt(key, bytes));
    cut_to_size(bytes, entry.file.size);
    return bytes;
}

Result<void> Backup::read_chunks(const FileEntry& entry, const std::function<Result<void>(ByteView)>& sink) const {
    if (!is_safe_file_id(entry.file_id))
        return fail(error::Error::format("bad fileID"));
    files::FolderFile file = TRY(files::FolderFile::open(dir_, stored_path(entry)));
    Bytes buffer(kReadChunk);
    if (!encrypted_) {
        for (;;) {
            const std::size_t n = TRY(file.read(buffer));
            if (n == 0)
                return {};
            TRY_VOID(sink(ByteView(buffer.data(), n)));
        }
    }

    if (!entry.file.encryption_key)
        return fail(error::Error::format(fmt::format("no EncryptionKey for {}", entry.relative_path)));
    const std::uint64_t stored_size = file.size();
    if (stored_size % 16 != 0)
        return fail(error::Error::format(fmt::format("ciphertext not block-aligned ({} bytes)", stored_size)));
    Key256 key = TRY(backup::unwrap_with_class(class_keys_, *entry.file.encryption_key));
    WipeKey wipe{key};

    // With a usable size the plaintext is cut to it; without one the last
    // block is held back until the end, where its padding is removed.
    const bool cut_to_record = entry.file.size && *entry.file.size <= stored_size;
    const std::uint64_t size = cut_to_record ? *entry.file.size : 0;
    std::uint64_t emitted = 0;
    std::uint8_t chain[16] = {};  // the previous chunk's last ciphertext block
    Bytes tail;
    for (;;) {
        const std::size_t n = TRY(file.read(buffer));
        if (n == 0)
            break;
        std::uint8_t last_block[16];
        std::memcpy(last_block, buffer.data() + n - 16, 16);
        TRY_VOID(backup::aes_cbc_decrypt(key, std::span(buffer.data(), n)));
        for (int i = 0; i < 16; ++i)
            buffer[i] ^= chain[i];
        std::memcpy(chain, last_block, 16);

        if (cut_to_record) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - emitted));
            emitted += take;
            if (take > 0)
                TRY_VOID(sink(ByteView(buffer.data(), take)));
            continue;
        }
        Bytes ready = std::move(tail);
        ready.insert(ready.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        tail.assign(ready.end() - 16, ready.end());
        ready.resize(ready.size() - 16);
        if (!ready.empty())
            TRY_VOID(sink(ready));
    }
    if (!cut_to_record && !tail.empty()) {
        cut_to_size(tail, std::nullopt);
        if (!tail.empty())
            TRY_VOID(sink(tail));
    }
    return {};
}

Result<FileEntry> Backup::extract(const std::string& domain, const std::string& relative_path,
                                  const std::filesystem::path& destination) const {
    std::optional<FileEntry> entry = TRY(find(domain, relative_path));
    if (!entry)
        return fail(error::Error::not_found(fmt::format("{}/{}", domain, relative_path)));
    if (destination.has_parent_path())
        TRY_VOID(files::create_private_folders(destination.parent_path()));
    Bytes bytes = TRY(read(*entry));
    TRY_VOID(files::write_atomically(destination, bytes));
    return std::move(*entry);
}
