/*
 * Tests the parsing of the mount table, the lookup of one mount by its id, the placing of an open
 * folder and the test for one place inside another. Most cases use made-up lines or places, so
 * their results do not depend on the machine. One test opens real folders and reads this process's
 * own table, then alters a copy of its text to bring about the errors for a missing and an
 * unreadable line.
 */
#include "export/mount_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/descriptor.h"
#include "fixtures/temp_dir.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;

// One mountinfo line; `optional` holds the fields between the mount options
// and the "-" separator (none, one or several).
std::string line(int id, int parent, std::string_view device, std::string_view root, std::string_view point,
                 std::string_view optional = "shared:1") {
    std::string text = fmt::format("{} {} {} {} {} rw,relatime", id, parent, device, root, point);
    // With no optional field the separator follows the six fixed fields directly, the earliest
    // place where the parser looks for it.
    if (!optional.empty())
        text += fmt::format(" {}", optional);
    return text + " - ext4 /dev/vda rw\n";
}

TEST(MountTable, ReadsEveryLineWithItsEscapesAndOptionalFields) {
    // The mounts have none, three, one and no optional fields, so the separator stands at field
    // index 6, 9, 7 and 6. In the last mount point "\040" is an escape and the "0" after it an
    // ordinary character.
    const std::string text = line(21, 1, "254:0", "/", "/", "") +  //
                             line(22, 21, "8:17", "/", "/data", "shared:2 master:1 propagate_from:3") +
                             "\n" +  // an empty line is no mount
                             line(40, 22, "8:17", "/backups/with\\040space\\011tab\\012break\\134slash", "/mnt/a\\040b") +
                             line(41, 21, "0:52", "/", "/odd\\9\\0400\\", "");
    auto mounts = parse_mount_table(text);
    ASSERT_TRUE(mounts) << mounts.error();
    // Five lines, one of them empty, make four mounts.
    ASSERT_EQ(mounts->size(), 4u);
    const Mount& root = (*mounts)[0];
    EXPECT_EQ(root.id, 21u);
    EXPECT_EQ(root.parent_id, 1u);
    EXPECT_EQ(root.file_system, (FileSystemId{254, 0}));
    EXPECT_EQ(root.root, "/");
    EXPECT_EQ(root.mount_point, "/");
    EXPECT_EQ((*mounts)[1].mount_point, "/data");
    EXPECT_EQ((*mounts)[1].file_system, (FileSystemId{8, 17}));
    // The table text holds \040, \011, \012 and \134, which decode to the bytes 32, 9, 10 and 92.
    EXPECT_EQ((*mounts)[2].root, "/backups/with space\ttab\nbreak\\slash");
    EXPECT_EQ((*mounts)[2].mount_point, "/mnt/a b");
    // Backslashes that start no three-digit octal escape stay as they are.
    EXPECT_EQ((*mounts)[3].mount_point, "/odd\\9 0\\");
}

TEST(MountTable, ALineItCannotReadIsAnErrorNamingIt) {
    const std::string good = line(21, 1, "254:0", "/", "/");
    // Each line breaks one rule. In the third the "-" is the fifth field, too early to count as
    // the separator; "254" has no colon, and in "254:0x" the number does not reach the end of its
    // text.
    const std::string bad_lines[] = {
        "21 1 254:0 / / rw,relatime shared:1 ext4 /dev/vda rw\n",  // no separator
        "21 1 254:0 / / rw,relatime -\n",                           // nothing after it
        "21 1 254:0 / - ext4 /dev/vda rw\n",                        // too few fields before it
        "x 1 254:0 / / rw - ext4 /dev/vda rw\n",
        "21 1 254 / / rw - ext4 /dev/vda rw\n",
        "21 1 254:0x / / rw - ext4 /dev/vda rw\n",
    };
    for (const std::string& bad : bad_lines) {
        // The empty line is skipped but still counted, which puts the bad line at number 3.
        auto mounts = parse_mount_table(good + "\n" + bad + good);
        ASSERT_FALSE(mounts) << bad;
        EXPECT_EQ(mounts.error(), error::Error::format("mount table line 3 is not understood")) << bad;
    }
    // The last line needs no line break.
    EXPECT_TRUE(parse_mount_table(good + "21 1 254:0 / / rw - ext4 /dev/vda rw"));
}

TEST(MountTable, AMountIsFoundByItsIdAndOnlyItsOwnLineMustBeUnderstood) {
    // Mount 22's line is an error only when 22 is asked for; the searches for 30 and 99 pass over
    // it. "\0403d" decodes to a space and "3d", as an escape takes exactly three digits.
    const std::string text = line(21, 1, "254:0", "/", "/") +                         //
                             "22 21 8:17 / /data rw shared:2 ext4 /dev/vdb rw\n" +    // no separator
                             line(30, 21, "8:17", "/backups/b\\0403d", "/mnt/sub") +  //
                             line(30, 21, "0:60", "/", "/mnt/sub");                    // stacked, listed later
    // With `error` set the lookup must fail with that text. Otherwise it must succeed, and an
    // empty `mount` means that no line has the id.
    struct Case {
        std::uint64_t id;
        std::optional<Mount> mount;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {21, Mount{21, 1, {254, 0}, "/", "/"}, std::nullopt},
        {30, Mount{30, 21, {8, 17}, "/backups/b 3d", "/mnt/sub"}, std::nullopt},  // the first line of the id
        {99, std::nullopt, std::nullopt},
        {22, std::nullopt, "mount table line 2 is not understood"},
    };
    for (const Case& c : cases) {
        auto found = find_mount(text, c.id);
        if (c.error) {
            ASSERT_FALSE(found) << c.id;
            EXPECT_EQ(found.error(), error::Error::format(*c.error));
            continue;
        }
        ASSERT_TRUE(found) << c.id << ": " << found.error();
        // Compares the optionals themselves, so id 99 passes only with an empty result.
        EXPECT_EQ(*found, c.mount) << c.id;
    }
    // A line whose id cannot be read may be the mount's own.
    auto unreadable = find_mount(line(21, 1, "254:0", "/", "/") + "x1 21 8:17 / /x rw - ext4 /dev/vdb rw\n" +
                                     line(40, 21, "8:17", "/", "/y"),
                                 40);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), error::Error::format("mount table line 2 is not understood"));
}

// An open folder is placed by the mount it was reached through; without its
// mount's line, or with one that is not understood, nothing is guessed.
TEST(MountTable, AnOpenFolderIsPlacedFromItsMountsLine) {
    fixtures::TempDir dir("mount-table");
    fs::create_directories(dir / "a" / "b");
    // O_PATH gives a descriptor that only stands for the folder, which is enough for statx and for
    // the link in /proc/self/fd.
    const files::Descriptor a(::open((dir / "a").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const files::Descriptor b(::open((dir / "a" / "b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(a.is_open() && b.is_open());
    // Read after both folders were opened, as place_of_open_folder requires of its table.
    const std::string table = *read_mount_table();
    const auto place_a = place_of_open_folder(a.get(), table);
    const auto place_b = place_of_open_folder(b.get(), table);
    // When place_a is there, place_b must be the one that failed, so the message shows the right
    // error.
    ASSERT_TRUE(place_a && place_b) << (place_a ? place_b.error() : place_a.error());
    EXPECT_EQ(place_b->path.filename(), "b");
    EXPECT_TRUE(lies_within(*place_b, *place_a));
    EXPECT_FALSE(lies_within(*place_a, *place_b));

    // Gets the mount id as the tested code does, to know which line of the table to take out or
    // spoil.
    struct statx info {};
    ASSERT_EQ(::statx(a.get(), "", AT_EMPTY_PATH, STATX_MNT_ID, &info), 0);
    const std::uint64_t id = info.stx_mnt_id;
    std::string without;
    std::string garbled;
    std::size_t number = 0;
    // Lines count from 1, so 0 means that the mount's line was not found.
    std::size_t own_line = 0;
    // Makes two copies of the table: `without` lacks the mount's own line, `garbled` has it cut
    // short after the third field. The id stays readable there, so the lookup reaches the line and
    // fails on the rest.
    for (std::string_view rest = table; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        // Keeps the line break with the line, so the copies stay divided into lines and the
        // numbers in `garbled` match those of the table.
        const std::string_view one = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(one.size());
        ++number;
        // The space after the id keeps mount 21 from matching the line of mount 210.
        const bool own = one.starts_with(fmt::format("{} ", id));
        if (own)
            own_line = number;
        without += own ? "" : std::string(one);
        garbled += own ? fmt::format("{} 1 2:3\n", id) : std::string(one);
    }
    ASSERT_NE(own_line, 0u);
    const auto missing = place_of_open_folder(a.get(), without);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), error::Error::io(fmt::format("its mount ({}) is not in this process's mount table", id)));
    const auto bad = place_of_open_folder(a.get(), garbled);
    ASSERT_FALSE(bad);
    // The lookup's Format error arrives as an Io error with its text unchanged.
    EXPECT_EQ(bad.error(), error::Error::io(fmt::format("mount table line {} is not understood", own_line)));
}

TEST(MountTable, APlaceLiesWithinAFolderOfTheSameFileSystemOnly) {
    const FileSystemId disk{8, 17};
    const FileSystemId other{0, 60};
    struct Case {
        RealPlace place;
        RealPlace folder;
        bool within;
    };
    // The cases cover the folder itself, a place deeper down, a trailing separator and the root as
    // the folder. "/backups/b-old" shares its first letters with "/backups/b" but differs as a
    // part, and a parent does not lie within its child.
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

}  // namespace
}  // namespace export_
