#include "export/mount_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace export_ {
namespace {

namespace fs = std::filesystem;

// One mountinfo line; `optional` holds the fields between the mount options
// and the "-" separator (none, one or several).
std::string line(int id, int parent, std::string_view device, std::string_view root, std::string_view point,
                 std::string_view optional = "shared:1") {
    std::string text = fmt::format("{} {} {} {} {} rw,relatime", id, parent, device, root, point);
    if (!optional.empty())
        text += fmt::format(" {}", optional);
    return text + " - ext4 /dev/vda rw\n";
}

TEST(MountTable, ReadsEveryLineWithItsEscapesAndOptionalFields) {
    const std::string text = line(21, 1, "254:0", "/", "/", "") +  //
                             line(22, 21, "8:17", "/", "/data", "shared:2 master:1 propagate_from:3") +
                             "\n" +  // an empty line is no mount
                             line(40, 22, "8:17", "/backups/with\\040space\\011tab\\012break\\134slash", "/mnt/a\\040b") +
                             line(41, 21, "0:52", "/", "/odd\\9\\0400\\", "");
    auto mounts = parse_mount_table(text);
    ASSERT_TRUE(mounts) << mounts.error();
    ASSERT_EQ(mounts->size(), 4u);
    const Mount& root = (*mounts)[0];
    EXPECT_EQ(root.id, 21u);
    EXPECT_EQ(root.parent_id, 1u);
    EXPECT_EQ(root.file_system, (FileSystemId{254, 0}));
    EXPECT_EQ(root.root, "/");
    EXPECT_EQ(root.mount_point, "/");
    EXPECT_EQ((*mounts)[1].mount_point, "/data");
    EXPECT_EQ((*mounts)[1].file_system, (FileSystemId{8, 17}));
    EXPECT_EQ((*mounts)[2].root, "/backups/with space\ttab\nbreak\\slash");
    EXPECT_EQ((*mounts)[2].mount_point, "/mnt/a b");
    // Backslashes that start no three-digit octal escape stay as they are.
    EXPECT_EQ((*mounts)[3].mount_point, "/odd\\9 0\\");
}

TEST(MountTable, ALineItCannotReadIsAnErrorNamingIt) {
    const std::string good = line(21, 1, "254:0", "/", "/");
    const std::string bad_lines[] = {
        "21 1 254:0 / / rw,relatime shared:1 ext4 /dev/vda rw\n",  // no separator
        "21 1 254:0 / / rw,relatime -\n",                           // nothing after it
        "21 1 254:0 / - ext4 /dev/vda rw\n",                        // too few fields before it
        "x 1 254:0 / / rw - ext4 /dev/vda rw\n",
        "21 1 254 / / rw - ext4 /dev/vda rw\n",
        "21 1 254:0x / / rw - ext4 /dev/vda rw\n",
    };
    for (const std::string& bad : bad_lines) {
        auto mounts = parse_mount_table(good + "\n" + bad + good);
        ASSERT_FALSE(mounts) << bad;
        EXPECT_EQ(mounts.error(), error::Error::format("mount table line 3 is not understood")) << bad;
    }
    // The last line needs no line break.
    EXPECT_TRUE(parse_mount_table(good + "21 1 254:0 / / rw - ext4 /dev/vda rw"));
}

TEST(MountTable, ThePlaceOfAPathIsBelowTheRootOfTheMountThatHoldsIt) {
    // "/" and "/data" are two file systems; "/mnt/sub" shows the folder
    // "/backups/b/3d" of "/data"'s, "/mnt/spaced dir" its "/backups"; on
    // "/stack" a tmpfs lies over a bind mount and is listed before it.
    const std::string text = line(21, 1, "254:0", "/", "/") +                 //
                             line(22, 21, "8:17", "/", "/data") +             //
                             line(30, 21, "8:17", "/backups/b/3d", "/mnt/sub") +  //
                             line(31, 21, "8:17", "/backups", "/mnt/spaced\\040dir") +
                             line(51, 50, "0:60", "/", "/stack") +  //
                             line(50, 21, "8:17", "/backups", "/stack");
    const std::vector<Mount> mounts = *parse_mount_table(text);
    struct Case {
        fs::path path;
        FileSystemId file_system;
        fs::path place;
    };
    const Case cases[] = {
        {"/", {254, 0}, "/"},
        {"/home/ana/exports", {254, 0}, "/home/ana/exports"},
        {"/data", {8, 17}, "/"},
        {"/data/backups/b/3d/out", {8, 17}, "/backups/b/3d/out"},
        {"/mnt/sub", {8, 17}, "/backups/b/3d"},
        {"/mnt/sub/", {8, 17}, "/backups/b/3d"},
        {"/mnt/sub/new/deeper", {8, 17}, "/backups/b/3d/new/deeper"},
        {"/mnt/subway", {254, 0}, "/mnt/subway"},  // a longer name is not inside
        {"/mnt/spaced dir/b", {8, 17}, "/backups/b"},
        {"/stack/x", {0, 60}, "/x"},
    };
    for (const Case& c : cases) {
        const std::optional<RealPlace> place = real_place(mounts, c.path);
        ASSERT_TRUE(place) << c.path;
        EXPECT_EQ(place->file_system, c.file_system) << c.path;
        EXPECT_EQ(place->path, c.place) << c.path;
    }
    // No mount holds a relative path, nor anything in a table without "/".
    EXPECT_FALSE(real_place(mounts, "relative/path"));
    EXPECT_FALSE(real_place(std::span(mounts).subspan(2, 1), "/home"));
}

TEST(MountTable, APlaceLiesWithinAFolderOfTheSameFileSystemOnly) {
    const FileSystemId disk{8, 17};
    const FileSystemId other{0, 60};
    struct Case {
        RealPlace place;
        RealPlace folder;
        bool within;
    };
    const Case cases[] = {
        {{disk, "/backups/b"}, {disk, "/backups/b"}, true},
        {{disk, "/backups/b/3d/out"}, {disk, "/backups/b"}, true},
        {{disk, "/backups/b/"}, {disk, "/backups/b"}, true},
        {{disk, "/backups/b"}, {disk, "/"}, true},
        {{other, "/backups/b/3d"}, {disk, "/backups/b"}, false},  // same path, another file system
        {{disk, "/backups/b-old"}, {disk, "/backups/b"}, false},
        {{disk, "/backups"}, {disk, "/backups/b"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lies_within(c.place, c.folder), c.within) << c.place.path << " in " << c.folder.path;
}

// The kernel's own table, whatever this machine mounts, reads and holds
// the root folder.
TEST(MountTable, ThisProcesssTableReads) {
    auto mounts = read_mount_table();
    ASSERT_TRUE(mounts) << mounts.error();
    EXPECT_TRUE(real_place(*mounts, "/"));
    EXPECT_TRUE(real_place(*mounts, fs::temp_directory_path()));
}

}  // namespace
}  // namespace export_
