// Stored files and the encrypted manifest database pass through memory a
// chunk at a time. What comes out must be exactly the plaintext, wherever a
// file's end, its padding or its cut falls against the blocks and chunks.
#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

constexpr std::size_t chunk = Backup::kReadChunk;

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    return bytes;
}

// Content whose last `count` bytes all hold `value`: padding to the reader.
Bytes ending_in(std::size_t size, std::uint8_t value, std::size_t count) {
    Bytes bytes = pattern(size);
    std::fill(bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end(), value);
    return bytes;
}

struct Case {
    std::string name;
    Bytes content;
    fixtures::FileOptions options;
};

// What an encrypted backup's reader must give, worked out over the whole
// padded plaintext at once: the record's size when it is not above the
// stored size, otherwise the padding rule.
Bytes expected_plaintext(const Case& c) {
    Bytes stored = c.content;
    if (c.options.pkcs7)
        stored.insert(stored.end(), 16 - c.content.size() % 16, static_cast<std::uint8_t>(16 - c.content.size() % 16));
    std::optional<std::uint64_t> size = c.content.size();
    if (c.options.size_override)
        size = c.options.size_override;
    if (c.options.size_absent)
        size.reset();
    if (size && *size <= stored.size())
        return Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(*size));
    const std::uint8_t pad = stored.empty() ? 0 : stored.back();
    if (pad < 1 || pad > 16 || pad > stored.size())
        return stored;
    for (std::size_t i = stored.size() - pad; i < stored.size(); ++i)
        if (stored[i] != pad)
            return stored;
    stored.resize(stored.size() - pad);
    return stored;
}

std::vector<Case> boundary_cases() {
    std::vector<Case> cases;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                                   chunk - 16, chunk - 1, chunk, chunk + 1, chunk + 15, chunk + 16, chunk + 17,
                                   2 * chunk + 7}) {
        cases.push_back({"sized-" + std::to_string(size), pattern(size), {}});
        cases.push_back({"unsized-" + std::to_string(size), pattern(size), {.size_absent = true}});
    }
    // Whole blocks without padding whose last bytes look like padding: the
    // last block is the first chunk's own, or comes alone in a chunk after.
    cases.push_back({"padding-like-at-chunk-end", ending_in(chunk, 5, 5), {.size_absent = true, .pkcs7 = false}});
    cases.push_back({"sixteen-sixteens-alone", ending_in(chunk + 16, 16, 16), {.size_absent = true, .pkcs7 = false}});
    cases.push_back({"not-quite-padding", ending_in(chunk + 16, 16, 15), {.size_absent = true, .pkcs7 = false}});
    cases.push_back({"last-byte-17", ending_in(chunk + 32, 17, 1), {.size_absent = true, .pkcs7 = false}});
    // A record size inside the first chunk, at a chunk's end, and one larger
    // than what is stored (the padding rule then applies).
    cases.push_back({"cut-in-first-chunk", pattern(2 * chunk), {.size_override = chunk - 5}});
    cases.push_back({"cut-at-chunk-end", pattern(2 * chunk), {.size_override = chunk}});
    cases.push_back({"size-above-stored", pattern(chunk + 16), {.size_override = chunk + 40}});
    return cases;
}

}  // namespace

TEST(BackupChunks, EveryWayOfReadingGivesThePlaintextAroundBlockAndChunkEdges) {
    const std::vector<Case> cases = boundary_cases();
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        fixtures::TempDir tmp("chunks");
        fixtures::BackupBuilder builder(tmp / "backup");
        for (const Case& c : cases)
            builder.add_file("MediaDomain", c.name, c.content, c.options);
        if (encrypted)
            builder.encrypted("pw");
        builder.write();
        auto backup =
            Backup::open(tmp / "backup", encrypted ? std::optional<std::string>("pw") : std::nullopt, tmp / "work");
        ASSERT_TRUE(backup) << backup.error();

        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A plain backup's files are returned as stored, never cut.
            const Bytes expected = encrypted ? expected_plaintext(c) : c.content;
            const FileEntry entry = backup->find("MediaDomain", c.name).value().value();

            EXPECT_EQ(backup->read(entry).value(), expected);
            Bytes streamed;
            std::size_t largest = 0;
            auto read = backup->read_chunks(entry, [&](ByteView piece) -> Result<void> {
                largest = std::max(largest, piece.size());
                streamed.insert(streamed.end(), piece.begin(), piece.end());
                return {};
            });
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(streamed, expected);
            EXPECT_LE(largest, chunk);

            const fs::path copy = tmp / "out" / c.name;
            ASSERT_TRUE(backup->extract("MediaDomain", c.name, copy));
            EXPECT_EQ(files::read_all(copy).value(), expected);
        }
    }
}

TEST(BackupChunks, AnErrorPartWayStopsTheReadAndLeavesNoCopy) {
    fixtures::TempDir tmp("chunks");
    fixtures::BackupBuilder builder(tmp / "backup");
    builder.encrypted("pw").add_file("MediaDomain", "a.mov", pattern(3 * chunk + 100));
    builder.write();
    auto backup = Backup::open(tmp / "backup", std::string("pw"), tmp / "work").value();
    auto entry = backup.find("MediaDomain", "a.mov").value().value();

    int calls = 0;
    auto read = backup.read_chunks(entry, [&](ByteView) -> Result<void> {
        ++calls;
        return fail(error::Error::disk_full());
    });
    EXPECT_TRUE(fails_with(read, Kind::DiskFull));
    EXPECT_EQ(calls, 1);

    // The copy's write fails in its second chunk: neither a partial copy nor
    // a temporary file is left.
    fs::create_directories(tmp / "out");
    {
        fixtures::FileSizeLimit limit(chunk + chunk / 2);
        EXPECT_TRUE(fails_with(backup.extract("MediaDomain", "a.mov", tmp / "out" / "a.mov"), Kind::Io));
    }
    EXPECT_TRUE(fs::is_empty(tmp / "out"));
}

// The encrypted manifest database is decrypted a chunk at a time: a large
// one is written whole (its padding too), and one that cannot be decrypted
// leaves nothing in the work folder.
TEST(BackupChunks, TheManifestDatabaseIsDecryptedInChunks) {
    fixtures::TempDir tmp("chunks");
    fixtures::BackupBuilder builder(tmp / "backup");
    builder.encrypted("pw")
        .add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("x"))
        .manifest_sql("CREATE TABLE Padding (b BLOB); INSERT INTO Padding VALUES (randomblob(3500000));");
    builder.write();
    const fs::path stored = tmp / "backup" / "Manifest.db";
    ASSERT_GT(fs::file_size(stored), 3 * chunk);

    {
        auto backup = Backup::open(tmp / "backup", std::string("pw"), tmp / "work");
        ASSERT_TRUE(backup) << backup.error();
        EXPECT_EQ(fs::file_size(tmp / "work" / "Manifest.db"), fs::file_size(stored));
        auto entry = backup->find("HomeDomain", "Library/SMS/sms.db");
        ASSERT_TRUE(entry && *entry);
        EXPECT_EQ(backup->read(**entry).value(), Bytes{'x'});
    }

    // Cut to a length that is no whole number of blocks.
    const std::uintmax_t size = fs::file_size(stored);
    fs::resize_file(stored, size - 8);
    EXPECT_TRUE(fails_with(Backup::open(tmp / "backup", std::string("pw"), tmp / "work2"), Kind::Format,
                           "ciphertext not block-aligned (" + std::to_string(size - 8) + " bytes)"));
    EXPECT_FALSE(fs::exists(tmp / "work2"));

    // The header is checked on the first chunk, before anything is written.
    fs::resize_file(stored, size);
    {
        std::fstream file(stored, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(3);
        file.put('\0');
    }
    EXPECT_TRUE(fails_with(Backup::open(tmp / "backup", std::string("pw"), tmp / "work3"), Kind::Format,
                           "Manifest.db did not decrypt to SQLite"));
    EXPECT_FALSE(fs::exists(tmp / "work3"));
}
