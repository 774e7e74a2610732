/*
 * Checks which archived records parse, what they give and which error the others end in.
 * Well-formed records come from the fixture, and odd ones are built by hand with libplist, wrapped
 * by archive and turned into bytes by serialise.
 */
#include "store/mbfile.h"

#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"

using error::Kind;
using fixtures::fails_with;

namespace {

// Takes ownership of root and frees it, so a tree can be built inside the call. The bytes are
// copied before libplist's own buffer is released.
Bytes serialise(plist_t root) {
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    Bytes bytes(out, out + length);
    plist_to_bin_free(out);
    plist_free(root);
    return bytes;
}

// The new root owns objects from here on. A null pointer leaves "$objects" out altogether.
plist_t archive(plist_t objects) {
    plist_t root = plist_new_dict();
    if (objects)
        plist_dict_set_item(root, "$objects", objects);
    return root;
}

}  // namespace

TEST(MbFile, ParsesTheRecordAtElementOne) {
    // 44 bytes are the 4 of the class and 40 of the wrapped key: RFC 3394 adds 8 bytes to a
    // 32-byte key.
    const Bytes key(44, 0x42);
    for (bool xml : {false, true}) {
        auto parsed = MbFile::parse(fixtures::archived_record(
                                        {.relative_path = "a", .size = 123, .encryption_key = key, .xml = xml}))
                          .value();
        EXPECT_EQ(parsed, (MbFile{123, key})) << xml;
    }
    EXPECT_EQ(MbFile::parse(fixtures::archived_record({.size = std::nullopt, .encryption_key = key,
                                                        .key_form = fixtures::KeyForm::Inline}))
                  .value(),
              (MbFile{std::nullopt, key}));
    // A reference past the end of the array costs the key, not the record. The size 0 is kept and
    // stays distinct from an absent one.
    EXPECT_EQ(MbFile::parse(fixtures::archived_record(
                                {.size = 0, .encryption_key = key, .key_form = fixtures::KeyForm::UidBeyondArray}))
                  .value(),
              (MbFile{0, std::nullopt}));

    // A "Size" that is not an unsigned integer, a key that is neither data nor
    // a dictionary with "NS.data".
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t record = plist_new_dict();
    plist_dict_set_item(record, "Size", plist_new_string("12"));
    // UID 2 is the text appended last, after "$null" at 0 and the record at 1.
    plist_dict_set_item(record, "EncryptionKey", plist_new_uid(2));
    plist_array_append_item(objects, record);
    plist_array_append_item(objects, plist_new_string("not data"));
    // Both members are absent, yet the parse succeeds.
    EXPECT_EQ(MbFile::parse(serialise(archive(objects))).value(), MbFile{});
}

TEST(MbFile, Errors) {
    EXPECT_TRUE(fails_with(MbFile::parse(Bytes{1, 2, 3}), Kind::Format));
    EXPECT_TRUE(fails_with(MbFile::parse(serialise(archive(nullptr))), Kind::Format, "MBFile without $objects"));
    // "$objects" is there but is a dictionary, which is reported like a missing one.
    EXPECT_TRUE(fails_with(MbFile::parse(serialise(archive(plist_new_dict()))), Kind::Format, "MBFile without $objects"));
    EXPECT_TRUE(fails_with(MbFile::parse(serialise(plist_new_array())), Kind::Format));

    // Element 0 alone: there is no element 1 to be the record.
    plist_t one = plist_new_array();
    plist_array_append_item(one, plist_new_string("$null"));
    EXPECT_TRUE(fails_with(MbFile::parse(serialise(archive(one))), Kind::Format, "MBFile without root"));
    // Here element 1 exists but is a text instead of a dictionary.
    plist_t not_dict = plist_new_array();
    plist_array_append_item(not_dict, plist_new_string("$null"));
    plist_array_append_item(not_dict, plist_new_string("record"));
    EXPECT_TRUE(fails_with(MbFile::parse(serialise(archive(not_dict))), Kind::Format, "MBFile without root"));
}
