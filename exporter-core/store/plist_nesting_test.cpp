/*
 * Tests that nesting is measured correctly and that lists which are too deep are refused before
 * the library parses them. The helpers build inputs as bytes: plain nested arrays, arrays that
 * share members, and a small list written by the library. The first test checks nesting_depth
 * alone, the second checks the limit through parse, and the third checks that callers further up
 * report or absorb the same refusal.
 */
#include "base/plist_nesting.h"

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/nested_plist.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"
#include "store/local_backups.h"
#include "store/mbfile.h"
#include "store/property_list.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

// Compared with the error's text, so it must change together with the limit of 256 or its wording.
const std::string too_deep = "property list nests deeper than 256 levels";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Arrays `levels` deep where every level refers twice to the next one: the
// walk must remember finished objects rather than visit 2^levels paths.
Bytes shared_levels(std::uint32_t levels) {
    // Each entry lists the indexes of its array's members. Three levels give {1,1}, {2,2} and {},
    // with the last one left empty.
    std::vector<std::vector<std::uint32_t>> arrays(levels);
    // Written as i + 1 < levels because levels - 1 would wrap around for an unsigned zero.
    for (std::uint32_t i = 0; i + 1 < levels; ++i)
        arrays[i] = {i + 1, i + 1};
    return fixtures::binary_arrays(arrays);
}

// A list of the usual shape, written by the library itself.
Bytes written_by_library(bool xml) {
    // Only the root has an owner here: inner and its members are released with the tree they are
    // put into. The dictionary, the array and the dictionary inside it make the depth of 3
    // expected below.
    property_list::Plist root(plist_new_dict());
    plist_t inner = plist_new_array();
    plist_array_append_item(inner, plist_new_dict());
    plist_array_append_item(inner, plist_new_string("x"));
    plist_dict_set_item(root.get(), "Applications", inner);
    plist_dict_set_item(root.get(), "IsEncrypted", plist_new_bool(0));
    char* out = nullptr;
    std::uint32_t length = 0;
    xml ? plist_to_xml(root.get(), &out, &length) : plist_to_bin(root.get(), &out, &length);
    // Copied before the library's buffer is released on the next line, by the function that
    // matches the writer used.
    Bytes bytes(out, out + length);
    xml ? plist_to_xml_free(out) : plist_to_bin_free(out);
    return bytes;
}

void write_file(const fs::path& path, ByteView bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct DepthCase {
    const char* name;
    Bytes bytes;
    std::size_t depth;
};

}  // namespace

// Covers ordinary nesting, text that only looks like nesting, and input that is no list, which
// measures 0 rather than failing. The 100 shared levels would mean 2^99 paths to the innermost
// array if finished objects were not remembered.
TEST(PlistNesting, MeasuresBothFormats) {
    const std::vector<DepthCase> cases = {
        {"binary, by the library", written_by_library(false), 3},
        {"XML, by the library", written_by_library(true), 3},
        {"binary, 40 levels", fixtures::nested_arrays_binary(40), 40},
        {"XML, 40 levels", bytes_of(fixtures::nested_arrays_xml(40)), 40},
        {"binary, shared members", shared_levels(100), 100},
        {"XML, empty elements", bytes_of("<plist><array><array/><dict /><array></array></array><array/></plist>"), 2},
        {"XML, comment, CDATA and declarations skipped",
         bytes_of("<?xml version=\"1.0\"?><!DOCTYPE plist><plist><array><!-- <array><array> -->"
                  "<string><![CDATA[<array><dict>]]></string></array></plist>"),
         1},
        // An end tag inside an attribute value ends nothing.
        {"XML, end tag in an attribute", bytes_of("<array a=\"</array>\"><array b='</array>'></array></array>"), 2},
        // A quote makes "/>" ambiguous: counted as a start.
        {"XML, quoted empty tag", bytes_of("<array a=\"/>\"><array/>"), 2},
        {"not a list", bytes_of("hello"), 0},
        {"truncated binary", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(property_list::nesting_depth(c.bytes), c.depth) << c.name;
}

TEST(PlistNesting, RefusesListsDeeperThanTheLimitBeforeParsing) {
    // The refused inputs must stay under the size limit, which parse tests first with another
    // message. The lists of 257 levels pin the limit from above. Arrays that form a cycle have no
    // finite depth and must end in the same error; in the last case array 0 leads into the cycle
    // of 1 and 2 without being part of it.
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"binary, 200,000 levels", fixtures::nested_arrays_binary(200'000)},
        {"XML, 200,000 levels", bytes_of(fixtures::nested_arrays_xml(200'000))},
        {"binary, one level too many", fixtures::nested_arrays_binary(257)},
        {"XML, one level too many", bytes_of(fixtures::nested_arrays_xml(257))},
        {"binary, shared members too deep", shared_levels(300)},
        {"binary, an array holding itself", fixtures::binary_arrays({{0}})},
        {"binary, two arrays holding each other", fixtures::binary_arrays({{1}, {2}, {1}})},
    };
    for (const auto& [name, bytes] : refused)
        EXPECT_TRUE(fails_with(property_list::parse(bytes), Kind::Format, too_deep)) << name;

    // Shallow, but every level holds the next one twice: 2^40 values.
    EXPECT_TRUE(fails_with(property_list::parse(shared_levels(40)), Kind::Format,
                           "property list repeats its members beyond its size"));
    // One empty array referred to a thousand times is what writers do.
    std::vector<std::vector<std::uint32_t>> shared_leaf = {std::vector<std::uint32_t>(1000, 1), {}};
    // Array 0 holds array 1 a thousand times, and array 1 is empty. The repeat limit must let this
    // through while it refuses the 40 doubling levels above.
    EXPECT_TRUE(property_list::parse(fixtures::binary_arrays(shared_leaf)));

    // Exactly 256 levels are still accepted, which together with the refused 257 fixes the limit
    // from both sides.
    EXPECT_TRUE(property_list::parse(fixtures::nested_arrays_binary(256)));
    EXPECT_TRUE(property_list::parse(bytes_of(fixtures::nested_arrays_xml(256))));
    // Malformed input keeps the parser's own error.
    EXPECT_TRUE(fails_with(property_list::parse(bytes_of("hello")), Kind::Format, "not a property list"));
}

// Runs each entry point with both formats, because a caller that reached the library without going
// through parse would recurse once per level on 200,000 levels.
TEST(PlistNesting, EveryBackupEntryPointRefusesDeepLists) {
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        const Bytes deep = xml ? bytes_of(fixtures::nested_arrays_xml(200'000)) : fixtures::nested_arrays_binary(200'000);
        // Created inside the loop, so the second format does not find the first one's files.
        fixtures::TempDir tmp("nesting");

        // Manifest.plist, through opening and through discovery.
        fs::create_directories(tmp / "backup");
        write_file(tmp / "backup" / "Manifest.plist", deep);
        EXPECT_TRUE(fails_with(Backup::open(tmp / "backup", std::nullopt, tmp / "work"), Kind::Format, too_deep));
        EXPECT_TRUE(fails_with(local_backups::describe(tmp / "backup"), Kind::Format, too_deep));

        // A Manifest.db file record: refused by the record parser; the lookup
        // keeps the row without size or key, as for any malformed record.
        EXPECT_TRUE(fails_with(MbFile::parse(deep), Kind::Format, too_deep));
        // A second backup whose manifest can be opened, so that the deep list is met only in the
        // record of one file.
        fixtures::BackupBuilder builder(tmp / "with-record");
        builder.add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("x"), {.raw_record = deep});
        builder.write();
        auto backup = Backup::open(tmp / "with-record", std::nullopt, tmp / "work");
        // ASSERT rather than EXPECT, because the lines after it dereference the result.
        ASSERT_TRUE(backup) << backup.error();
        auto entry = backup->find("HomeDomain", "Library/SMS/sms.db");
        // The lookup can fail or find no row, and both must be ruled out before the entry is read.
        // The message asks for the error only when there is one.
        ASSERT_TRUE(entry && *entry) << (entry ? "absent" : entry.error().display());
        // The row is found, but its parsed record equals a default MbFile, so one bad record does
        // not hide the file or fail the lookup.
        EXPECT_EQ((*entry)->file, MbFile{});
    }
}
