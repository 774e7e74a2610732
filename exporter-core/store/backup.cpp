/*
 * Opens a device backup folder, plain or encrypted, and reads the files its manifest lists. An
 * encrypted one is first unlocked with the password, and its Manifest.db is decrypted into the
 * work folder, where lookups by domain and path then find it. Every read of a found entry goes
 * through open_contents, which checks the fileID, opens the stored file and prepares a decryptor
 * if needed; the resulting Contents streams the bytes to a sink. The class keys stay in the
 * Backup, which overwrites them when it is destroyed.
 */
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

#include "base/file_io.h"
#include "base/folder_file.h"
#include "base/utf8.h"
#include "store/keybag.h"
#include "store/sqlite.h"

#include "secret_memory.h"

namespace pl = property_list;

namespace {

constexpr char sqlite_header[16] = "SQLite format 3";  // with its NUL

// The encrypted manifest database, decrypted chunk by chunk into the work
// folder. Its header is checked on the first chunk, before anything is
// written, and the file appears under its name only once it is whole.
Result<std::filesystem::path> decrypt_manifest_db(const ClassKeys& class_keys, ByteView manifest_key,
                                                  const std::filesystem::path& dir,
                                                  const std::filesystem::path& work_dir) {
    // The key exists only inside this lambda: it is wiped as soon as the decryptor has been made
    // from it, also when making it fails.
    backup::CbcDecryptor decryptor = TRY([&]() -> Result<backup::CbcDecryptor> {
        Key256 key = TRY(backup::unwrap_with_class(class_keys, manifest_key));
        secret::WipeOnExit wipe(key);
        return backup::CbcDecryptor::create(key);
    }());
    const std::filesystem::path stored = dir / "Manifest.db";
    TRY_VOID(ManifestFiles::refuse_irregular(stored));
    files::FolderFile file = TRY(files::FolderFile::open(dir, "Manifest.db"));
    // CBC works on whole blocks of 16 bytes, so any other length means a damaged file: 5000 bytes
    // leave a remainder of 8 and are refused.
    if (file.size() % 16 != 0)
        return fail(error::Error::format(fmt::format("ciphertext not block-aligned ({} bytes)", file.size())));

    Bytes buffer(Backup::kReadChunk);
    std::size_t n = TRY(file.read(buffer));
    TRY_VOID(decryptor.update(std::span(buffer.data(), n)));
    // CBC itself does not notice a wrong key, it just yields other bytes; the fixed header is what
    // tells. The length test also covers an empty file.
    if (n < 16 || std::memcmp(buffer.data(), sqlite_header, 16) != 0)
        return fail(error::Error::format("Manifest.db did not decrypt to SQLite"));

    TRY_VOID(files::create_private_folders(work_dir));
    // Written whole, padding included: SQLite ignores bytes past its last page.
    std::filesystem::path decrypted = work_dir / "Manifest.db";
    files::AtomicFile out = TRY(files::AtomicFile::create(decrypted));
    // The first chunk is already decrypted for the header check, so the loop writes before it
    // reads. The chunks must pass through the decryptor in file order, as each block depends on
    // the one before.
    while (n > 0) {
        TRY_VOID(out.write(ByteView(buffer.data(), n)));
        n = TRY(file.read(buffer));
        TRY_VOID(decryptor.update(std::span(buffer.data(), n)));
    }
    TRY_VOID(out.commit());
    return decrypted;
}

// A fileID names one file inside a two-character subfolder of the backup
// folder. Anything that could name another place is refused.
bool is_safe_file_id(std::string_view file_id) {
    // Two characters are the least that can name the subfolder, which stored_path takes from the
    // front of the ID.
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

// Drops the block padding from the last block when the record gives no
// usable size: p bytes of value p, p from 1 to 16.
void strip_padding(Bytes& bytes) {
    if (bytes.empty())
        return;
    // All p bytes are checked, so a block that merely ends in a small number is left alone: an
    // ending of 3 3 3 loses three bytes, 1 2 3 loses none. A block of sixteen 16s becomes empty.
    const std::uint8_t pad = bytes.back();
    if (pad < 1 || pad > 16 || pad > bytes.size())
        return;
    for (std::size_t i = bytes.size() - pad; i < bytes.size(); ++i)
        if (bytes[i] != pad)
            return;
    bytes.resize(bytes.size() - pad);
}

// Removes the prefix as often as it occurs at the front: "~/~/Library" becomes "Library". The
// prefix must not be empty, since every text starts with an empty one and the loop would not end.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix))
        text.remove_prefix(prefix.size());
    return text;
}

}  // namespace

// For an encrypted backup this runs before the database has been decrypted to `manifest_db`, so
// building files_ must not depend on the file being there. files_ is made from the member, as the
// parameter has been moved from by then.
Backup::Backup(std::filesystem::path dir, files::Descriptor folder, pl::Plist manifest,
               std::filesystem::path manifest_db, ClassKeys class_keys, bool encrypted)
    : dir_(std::move(dir)),
      folder_(std::move(folder)),
      manifest_(std::move(manifest)),
      manifest_db_(std::move(manifest_db)),
      class_keys_(std::move(class_keys)),
      encrypted_(encrypted),
      files_(std::make_unique<ManifestFiles>(manifest_db_)) {}

Backup::~Backup() {
    for (auto& [protection_class, key] : class_keys_)
        secret::wipe(key);
}

Result<Backup> Backup::open(const std::filesystem::path& dir, const std::optional<std::string>& password,
                            const std::filesystem::path& work_dir) {
    pl::Plist manifest = TRY(pl::read_dictionary(dir, "Manifest.plist"));
    files::Descriptor folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open())
        return fail(error::from_errno(errno));
    // Only an explicit true counts as encrypted; a manifest without the key is opened as a plain
    // backup, straight from its own Manifest.db.
    const bool encrypted = pl::boolean(pl::item(manifest.get(), "IsEncrypted")) == true;
    if (!encrypted)
        return Backup(dir, std::move(folder), std::move(manifest), dir / "Manifest.db", {}, false);

    // An empty password is treated like none, so the caller is asked for one before any key
    // derivation starts.
    if (!password || password->empty())
        return fail(error::Error::password_required());
    auto keybag_bytes = pl::data(pl::item(manifest.get(), "BackupKeyBag"));
    if (!keybag_bytes)
        return fail(error::Error::format("Manifest.plist has no BackupKeyBag"));
    ClassKeys class_keys;
    {
        // The inner block ends the keybag's life as soon as the class keys have been taken out of
        // it.
        Keybag keybag = TRY(Keybag::parse(*keybag_bytes));
        class_keys = TRY(Keybag::unlock(keybag, as_bytes(*password)));
    }
    // Made before the manifest key is read, so that the class keys are wiped
    // on every way out.
    Backup backup(dir, std::move(folder), std::move(manifest), work_dir / "Manifest.db", std::move(class_keys), true);

    // Read through `backup`, because the local manifest was moved into it above.
    auto manifest_key = pl::data(pl::item(backup.manifest(), "ManifestKey"));
    if (!manifest_key)
        return fail(error::Error::format("encrypted backup without ManifestKey"));
    TRY_VOID(decrypt_manifest_db(backup.class_keys_, *manifest_key, dir, work_dir));
    return backup;
}

// Gives a path relative to the backup folder: "ab12cd" becomes "ab/ab12cd". It does no checking of
// its own, so callers must have passed the ID through is_safe_file_id first.
std::filesystem::path Backup::stored_path(const FileEntry& entry) {
    return std::filesystem::path(entry.file_id.substr(0, 2)) / entry.file_id;
}

// Takes the manifest by value, so it stays alive while `lockdown`, which points into it, is read.
// A missing text becomes an empty string.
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

// The message database stores device paths, the manifest stores them relative to the domain.
// "/var/mobile/Library/SMS/a.jpg" and "~/Library/SMS/a.jpg" are both looked up as
// "Library/SMS/a.jpg".
Result<std::optional<FileEntry>> Backup::find_sms_attachment(const std::string& filename) const {
    std::string_view path = filename;
    path = strip_repeated(path, "~/");
    path = strip_repeated(path, "/var/mobile/");
    path = strip_repeated(path, "/private/var/mobile/");
    return find("MediaDomain", std::string(path));
}

Result<Backup::Contents> Backup::open_contents(const FileEntry& entry) const {
    // Must come before stored_path, which would build a path from whatever the ID holds.
    if (!is_safe_file_id(entry.file_id))
        return fail(error::Error::format("bad fileID"));
    files::FolderFile file = TRY(files::FolderFile::open(dir_, stored_path(entry)));
    if (!encrypted_)
        return Contents(std::move(file), std::nullopt, std::nullopt);

    if (!entry.file.encryption_key)
        return fail(error::Error::format(fmt::format("no EncryptionKey for {}", entry.relative_path)));
    if (file.size() % 16 != 0)
        return fail(error::Error::format(fmt::format("ciphertext not block-aligned ({} bytes)", file.size())));
    Key256 key = TRY(backup::unwrap_with_class(class_keys_, *entry.file.encryption_key));
    secret::WipeOnExit wipe(key);
    backup::CbcDecryptor decryptor = TRY(backup::CbcDecryptor::create(key));
    // A recorded size larger than the stored file cannot be right and is dropped, which makes
    // read_decrypted fall back to the padding. With 48 stored bytes, 40 is used as the cut and 100
    // is not.
    std::optional<std::uint64_t> cut_size = entry.file.size;
    if (cut_size && *cut_size > file.size())
        cut_size.reset();
    return Contents(std::move(file), std::move(decryptor), cut_size);
}

bool Backup::refuses(const FileEntry& entry) const {
    // The order matters: a bad ID ends the test before a path is built from it.
    return !is_safe_file_id(entry.file_id) || files::FolderFile::refuses(dir_, stored_path(entry));
}

Result<Bytes> Backup::read(const FileEntry& entry) const {
    Contents contents = TRY(open_contents(entry));
    return contents.read_all();
}

Result<void> Backup::read_chunks(const FileEntry& entry, const ChunkSink& sink) const {
    Contents contents = TRY(open_contents(entry));
    return contents.read_chunks(sink);
}

Result<FileEntry> Backup::extract(const std::string& domain, const std::string& relative_path,
                                  const std::filesystem::path& destination) const {
    std::optional<FileEntry> entry = TRY(find(domain, relative_path));
    if (!entry)
        return fail(error::Error::not_found(fmt::format("{}/{}", domain, relative_path)));
    if (destination.has_parent_path())
        TRY_VOID(files::create_private_folders(destination.parent_path()));
    // The entry is opened before the output file is created, so an entry that cannot be opened
    // never gets as far as writing. The destination is committed only after the last piece was
    // written.
    Contents contents = TRY(open_contents(*entry));
    files::AtomicFile out = TRY(files::AtomicFile::create(destination));
    TRY_VOID(contents.read_chunks([&](ByteView piece) { return out.write(piece); }));
    TRY_VOID(out.commit());
    return std::move(*entry);
}

Result<void> Backup::Contents::read_chunks(const ChunkSink& sink) {
    return decryptor_ ? read_decrypted(sink) : read_plain(sink);
}

Result<Bytes> Backup::Contents::read_all() {
    Bytes bytes;
    // The stored size is an upper bound for the result, as cutting and removing the padding only
    // make it shorter; the appends below then need no second allocation.
    bytes.reserve(static_cast<std::size_t>(stored_size()));
    TRY_VOID(read_chunks([&](ByteView piece) -> Result<void> {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return {};
    }));
    return bytes;
}

// Ends at the first empty read, which marks the end of the file. An error from the sink stops the
// reading and is passed on.
Result<void> Backup::Contents::read_plain(const ChunkSink& sink) {
    Bytes buffer(kReadChunk);
    for (;;) {
        const std::size_t n = TRY(file_.read(buffer));
        if (n == 0)
            return {};
        TRY_VOID(sink(ByteView(buffer.data(), n)));
    }
}

Result<void> Backup::Contents::read_decrypted(const ChunkSink& sink) {
    // With a usable size the plaintext is cut to it. Without one the last
    // block is held back at the front of the buffer until the end, where
    // its padding is removed.
    Bytes buffer(16 + kReadChunk);
    std::size_t held = 0;
    std::uint64_t left = cut_size_.value_or(0);
    for (;;) {
        const std::span<std::uint8_t> piece(buffer.data() + held, kReadChunk);
        const std::size_t n = TRY(file_.read(piece));
        if (n == 0)
            break;
        TRY_VOID(decryptor_->update(piece.first(n)));
        if (cut_size_) {
            // With a size of 40 and 48 stored bytes, 40 are passed on and the rest is dropped. A
            // size of 0 returns after the first chunk without calling the sink.
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
            if (take > 0)
                TRY_VOID(sink(ByteView(piece.data(), take)));
            left -= take;
            if (left == 0)
                return {};
            continue;
        }
        // All but the last 16 bytes can go out. A first read of 48 sends 32 and holds 16; a
        // following read of 16 gives 16 + 16 - 16 = 16, which sends the held block and holds the
        // new one. This relies on the whole-block size checked in open_contents.
        const std::size_t ready = held + n - 16;
        if (ready > 0)
            TRY_VOID(sink(ByteView(buffer.data(), ready)));
        // Source and target are the same bytes when `ready` is 0, which memmove allows and memcpy
        // does not.
        std::memmove(buffer.data(), buffer.data() + ready, 16);
        held = 16;
    }
    // Nothing is held for an empty file, and with a size there is no padding to remove.
    if (cut_size_ || held == 0)
        return {};
    Bytes last(buffer.begin(), buffer.begin() + 16);
    strip_padding(last);
    // A last block that was padding throughout leaves nothing to send, so the sink is not called
    // with an empty piece.
    if (!last.empty())
        TRY_VOID(sink(last));
    return {};
}
