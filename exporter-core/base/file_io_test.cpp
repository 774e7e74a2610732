#include "base/file_io.h"

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/expect_error.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(FileIo, WriteAtomicallyReplacesWholeOrNothing) {
    fixtures::TempDir tmp("file_io");
    const fs::path destination = tmp / "sms.db";
    const std::string first(10000, 'a');
    ASSERT_TRUE(files::write_atomically(destination, as_bytes(first)));
    EXPECT_EQ(read_text(destination), first);
    EXPECT_EQ(files::read_all(destination).value(), Bytes(first.begin(), first.end()));

    // A write that fails part-way leaves the earlier content and no
    // temporary file behind.
    const std::string second(50000, 'b');
    {
        fixtures::FileSizeLimit limit(20000);
        auto result = files::write_atomically(destination, as_bytes(second));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), error::Kind::Io) << result.error();
    }
    EXPECT_EQ(read_text(destination), first);
    EXPECT_EQ(entries(tmp.path()), 1u);

    // Nor does it leave a partial new file that a later call could take as
    // complete.
    {
        fixtures::FileSizeLimit limit(20000);
        EXPECT_FALSE(files::write_atomically(tmp / "new.jpg", as_bytes(second)));
    }
    EXPECT_FALSE(fs::exists(tmp / "new.jpg"));
    EXPECT_EQ(entries(tmp.path()), 1u);

    EXPECT_TRUE(fixtures::fails_with(files::write_atomically(tmp / "missing" / "x", as_bytes("x")),
                                     error::Kind::NotFound));
    EXPECT_TRUE(fixtures::fails_with(files::read_all(tmp / "missing"), error::Kind::NotFound));
}

// Pieces become the file only when committed; a file dropped before that,
// or whose write failed, leaves nothing.
TEST(FileIo, AtomicFileAppearsOnlyWhenCommitted) {
    fixtures::TempDir tmp("file_io_pieces");
    {
        auto file = files::AtomicFile::create(tmp / "a");
        ASSERT_TRUE(file) << file.error();
        ASSERT_TRUE(file->write(as_bytes("one ")));
        ASSERT_TRUE(file->write(as_bytes("two")));
        EXPECT_FALSE(fs::exists(tmp / "a"));
        ASSERT_TRUE(file->commit());
    }
    EXPECT_EQ(read_text(tmp / "a"), "one two");
    {
        auto file = files::AtomicFile::create(tmp / "a");
        ASSERT_TRUE(file && file->write(as_bytes("dropped")));
        auto other = files::AtomicFile::create(tmp / "b");
        ASSERT_TRUE(other && other->write(as_bytes("dropped")));
    }
    EXPECT_EQ(read_text(tmp / "a"), "one two");
    EXPECT_EQ(entries(tmp.path()), 1u);
    {
        fixtures::FileSizeLimit limit(1000);
        auto file = files::AtomicFile::create(tmp / "c");
        ASSERT_TRUE(file && file->write(Bytes(600, 'x')));
        EXPECT_FALSE(file->write(Bytes(600, 'y')));
        EXPECT_FALSE(file->commit());
    }
    EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(FileIo, NamesOfTheLongestAllowedLengthAreWritten) {
    fixtures::TempDir tmp("file_io_long");
    const fs::path destination = tmp / (std::string(251, 'n') + ".jpg");
    ASSERT_TRUE(files::write_atomically(destination, as_bytes("content")));
    EXPECT_EQ(read_text(destination), "content");
    EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(FileIo, DevicesAreWrittenInPlace) {
    if (!fs::exists("/dev/full") || !fs::exists("/dev/null"))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_TRUE(files::write_atomically("/dev/null", as_bytes("x")));
    EXPECT_TRUE(fixtures::fails_with(files::write_atomically("/dev/full", as_bytes("x")), error::Kind::DiskFull));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}
