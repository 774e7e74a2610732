/*
 * Checks the scope guard and the plain removal on real folders. Each case fills a small tree under
 * a temporary folder, lets the code under test act, then looks at what is left on disk.
 */
#include "base/removal.h"

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A folder with a file and a folder in it.
fs::path filled_folder(const fixtures::TempDir& tmp) {
    const fs::path folder = tmp / "work";
    fs::create_directories(folder / "inner");
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // test goes on.
    std::ofstream(folder / "inner" / "sms.db") << "decrypted";
    return folder;
}

}  // namespace

TEST(RemoveUnlessKept, RemovesOnEveryWayOutButKeep) {
    fixtures::TempDir tmp("removal");
    // The path gets a name because the guard keeps a reference and its constructor for temporaries
    // is deleted.
    const fs::path folder = filled_folder(tmp);
    { files::RemoveUnlessKept guard(folder); }
    EXPECT_FALSE(fs::exists(folder));

    // This is the same "work" path again, built anew after the guard removed it.
    const fs::path thrown = filled_folder(tmp);
    EXPECT_THROW(
        {
            files::RemoveUnlessKept guard(thrown);
            throw std::runtime_error("a caller's callback failed");
        },
        std::runtime_error);
    EXPECT_FALSE(fs::exists(thrown));

    const fs::path kept = filled_folder(tmp);
    {
        files::RemoveUnlessKept guard(kept);
        guard.keep();
    }
    EXPECT_TRUE(fs::exists(kept / "inner" / "sms.db"));
}

TEST(RemoveQuietly, RemovesALinkNotWhatItPointsToAndIgnoresAMissingPath) {
    fixtures::TempDir tmp("removal");
    const fs::path target = filled_folder(tmp);
    const fs::path link = tmp / "link";
    fs::create_directory_symlink(target, link);
    files::remove_quietly(link);
    // symlink_status looks at the link itself, where plain exists would follow it to the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target / "inner" / "sms.db"));

    // A missing path passes simply by not throwing.
    files::remove_quietly(tmp / "missing");
    files::remove_quietly(target);
    EXPECT_FALSE(fs::exists(target));
}
