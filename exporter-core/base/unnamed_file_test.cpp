/*
 * Checks that an unnamed scratch file works as storage while its folder stays empty, and that a
 * missing folder is reported as an error.
 */
#include "base/unnamed_file.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "fixtures/expect_error.h"
#include "fixtures/temp_dir.h"

namespace {

// The file holds what is written to it, yet its folder lists nothing, even
// while it is open.
TEST(UnnamedFile, HoldsItsBytesAndLeavesItsFolderEmpty) {
    fixtures::TempDir dir;
    auto file = files::create_unnamed_file(dir.path(), ".quorvance-test");
    ASSERT_TRUE(file) << file.error();
    // Checked while `file` still holds the descriptor open, so the name must already be gone.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    constexpr std::string_view text = "scratch";
    // Writing and reading both give offset 0, so the file position plays no part.
    ASSERT_EQ(::pwrite(file->get(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    // Exactly the seven letters of "scratch" with no terminator, hence the explicit length in the
    // comparison below.
    char back[7] = {};
    ASSERT_EQ(::pread(file->get(), back, sizeof back, 0), static_cast<ssize_t>(sizeof back));
    EXPECT_EQ(std::string_view(back, sizeof back), text);
}

TEST(UnnamedFile, AFolderThatIsNotThereIsAnError) {
    fixtures::TempDir dir;
    EXPECT_TRUE(fixtures::fails_with(files::create_unnamed_file(dir.path() / "missing", ".quorvance-test"),
                                     error::Kind::NotFound));
}

}  // namespace
