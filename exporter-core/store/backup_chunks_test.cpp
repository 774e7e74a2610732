#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"

namespace {

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    return bytes;
}

// Reading in chunks gives the bytes of a whole read, for files that span
// several chunks, end inside a block, have no size or a smaller size.
TEST(BackupReadChunks, SameBytesAsAWholeRead) {
    const std::size_t chunk = Backup::kReadChunk;
    struct File {
        std::string path;
        std::size_t size;
        fixtures::FileOptions options;
    };
    const std::vector<File> files = {
        {"Library/SMS/Attachments/a.mov", 2 * chunk + chunk / 2 + 7, {}},
        {"Library/SMS/Attachments/b.jpg", 2 * chunk, {}},
        {"Library/SMS/Attachments/c.jpg", chunk + 3, {.size_absent = true}},
        {"Library/SMS/Attachments/d.jpg", chunk + 100, {.size_override = chunk - 5}},
        {"Library/SMS/Attachments/e.txt", 0, {}},
    };
    for (bool encrypted : {false, true}) {
        fixtures::TempDir tmp("chunks");
        fixtures::BackupBuilder builder(tmp / "backup");
        for (const File& file : files)
            builder.add_file("MediaDomain", file.path, pattern(file.size), file.options);
        if (encrypted)
            builder.encrypted("pw");
        builder.write();
        auto backup = Backup::open(tmp / "backup", encrypted ? std::optional<std::string>("pw") : std::nullopt, tmp / "work");
        ASSERT_TRUE(backup) << backup.error();
        for (const File& file : files) {
            auto entry = backup->find("MediaDomain", file.path);
            ASSERT_TRUE(entry && *entry);
            const Bytes whole = backup->read(**entry).value();
            Bytes streamed;
            std::size_t largest = 0;
            auto read = backup->read_chunks(**entry, [&](ByteView piece) -> Result<void> {
                largest = std::max(largest, piece.size());
                streamed.insert(streamed.end(), piece.begin(), piece.end());
                return {};
            });
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(streamed, whole) << file.path << (encrypted ? " encrypted" : " plain");
            EXPECT_LE(largest, chunk + 16);
        }
    }
}

TEST(BackupReadChunks, SinkErrorStopsTheRead) {
    fixtures::TempDir tmp("chunks");
    fixtures::BackupBuilder builder(tmp / "backup");
    builder.add_file("MediaDomain", "Library/SMS/Attachments/a.mov", pattern(3 * Backup::kReadChunk));
    builder.write();
    auto backup = Backup::open(tmp / "backup", std::nullopt, tmp / "work").value();
    auto entry = backup.find("MediaDomain", "Library/SMS/Attachments/a.mov").value().value();
    int calls = 0;
    auto read = backup.read_chunks(entry, [&](ByteView) -> Result<void> {
        ++calls;
        return fail(error::Error::disk_full());
    });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), error::Kind::DiskFull);
    EXPECT_EQ(calls, 1);
}

}  // namespace
