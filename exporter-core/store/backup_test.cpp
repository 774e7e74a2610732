/*
 * Builds small iOS-style backup folders in temporary directories and checks what Backup gives for
 * them: device facts, lookups, decrypted content, extracted copies and the exact error for a
 * broken input. Most tests follow one path: a BackupBuilder collects files and options and writes
 * the folder, Backup::open reads it, find gives an entry, and read or extract turns the entry into
 * content. The order matters, because damage such as a removed database is done after write and
 * before open. Tests share no state, since each makes its own TempDir. Encrypted and plain backups
 * are often built from the same input, so that a difference in the result comes from the
 * encryption alone.
 */
#include "store/backup.h"

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on, and the sequence repeats
// only after 256 bytes. A lost, doubled or shifted block of 16 therefore changes the content.
// Different seeds keep the files of one test apart, so reading the wrong file cannot pass.
Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Reads in binary mode, so no byte is translated. A file that cannot be opened gives an empty text
// and no error, so compare the result with non-empty content or check existence separately.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies by length and not up to a NUL, so binary content can be compared as a text too.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The two choices are independent, which is why the suite below lists all four combinations.
struct Variant {
    bool encrypted;
    bool xml_manifest;
};

// Carries only the parameter. The folders are made in the test body, so the variants cannot see
// each other's files.
class BackupOpen : public testing::TestWithParam<Variant> {};

}  // namespace

// One pass through the whole public path, run for each variant. The expectations are the same
// except where the variant is consulted: the place of the manifest database, the class keys, the
// per-file key and the precision of the date.
TEST_P(BackupOpen, FindsReadsAndExtractsFiles) {
    const Variant variant = GetParam();
    fixtures::TempDir tmp("backup");
    const Bytes sms = pattern(4096);        // a whole number of blocks
    // 4152 is 259 blocks of 16 and 8 bytes more, so in the encrypted variants the last block is
    // partly padding. With the 4096 bytes above, both a full and a partial last block are covered.
    const Bytes wal = pattern(4152, 3);     // a WAL of one page: not
    const Bytes picture = pattern(1000, 5);
    // The stream is a temporary that closes at the end of the statement, so the picture is
    // completely on disk before the builder is given its path.
    std::ofstream(tmp / "picture.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));

    // Characters that mean something in a SQLite URI, and a space as in
    // "Application Support".
    const fs::path folder = tmp / "Mobile Sync #1 ?x=%20" / "backup";
    // In a URI "?" starts the query, "#" starts the fragment and "%20" stands for a space, so an
    // unescaped path would name another file. The plain variants exercise this most directly,
    // because their manifest database is used in this folder, while the encrypted ones query the
    // copy in the work folder.
    fixtures::BackupBuilder builder(folder);
    builder.device({.device_name = "Ann\xE2\x80\x99s iPhone", .backup_date_us = 1718000000123456})
        .xml_manifest(variant.xml_manifest)
        .add_file("HomeDomain", "Library/SMS/sms.db", sms)
        .add_file("HomeDomain", "Library/SMS/sms.db-wal", wal)
        .add_file("HomeDomain", "Library/Empty", std::string_view())
        .add_file_from("MediaDomain", "Library/SMS/Attachments/ab/12/IMG_1.jpg", tmp / "picture.jpg")
        .add_directory("HomeDomain", "Library/SMS");
    if (variant.encrypted)
        builder.encrypted("p\xC3\xA4ssword");
    builder.write();

    // The password is passed for plain variants too, which shows that a plain backup opens even
    // when one is given.
    auto backup = Backup::open(folder, std::string("p\xC3\xA4ssword"), tmp / "work");
    ASSERT_TRUE(backup) << backup.error();
    EXPECT_EQ(backup->encrypted(), variant.encrypted);
    EXPECT_EQ(backup->dir(), folder);
    if (variant.encrypted) {
        EXPECT_EQ(backup->manifest_db(), tmp / "work" / "Manifest.db");
        // Written unshortened: the pad block stays, SQLite ignores it.
        EXPECT_EQ(fs::file_size(tmp / "work" / "Manifest.db"), fs::file_size(folder / "Manifest.db"));
        EXPECT_EQ(backup->class_keys(), builder.class_keys());
    } else {
        EXPECT_EQ(backup->manifest_db(), folder / "Manifest.db");
        EXPECT_TRUE(backup->class_keys().empty());
        EXPECT_FALSE(fs::exists(tmp / "work"));  // a plain backup leaves the work folder alone
    }

    // Two layers are checked: the Result says whether the query worked, the optional inside it
    // whether a row was found. The message tells the two failures apart.
    auto entry = backup->find("HomeDomain", "Library/SMS/sms.db");
    ASSERT_TRUE(entry && *entry) << (entry ? "absent" : ::testing::PrintToString(entry.error()));
    // The ID is written out and not computed with fixtures::file_id, so the fixture's own
    // calculation is held against a fixed value as well.
    EXPECT_EQ((*entry)->file_id, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_EQ((*entry)->domain, "HomeDomain");
    EXPECT_EQ((*entry)->relative_path, "Library/SMS/sms.db");
    EXPECT_EQ((*entry)->file.size, 4096u);
    // The key comes from the file's record, so it is present exactly when the backup is encrypted.
    EXPECT_EQ((*entry)->file.encryption_key.has_value(), variant.encrypted);
    EXPECT_EQ(backup->read(**entry).value(), sms);

    auto wal_entry = backup->find("HomeDomain", "Library/SMS/sms.db-wal").value();
    ASSERT_TRUE(wal_entry);
    EXPECT_EQ(wal_entry->file_id, "cd47480f213dba9bc38ee792775d17e3f5a73a59");
    EXPECT_EQ(backup->read(*wal_entry).value(), wal);

    // An empty file is still a listed file: the lookup must give an entry, and reading it must
    // give no bytes. When encrypted, the stored form is one block of padding, which the recorded
    // size 0 cuts away completely.
    auto empty = backup->find("HomeDomain", "Library/Empty").value();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(backup->read(*empty).value().empty());

    // Folder rows (flags 2) and unlisted paths are not files.
    EXPECT_FALSE(backup->find("HomeDomain", "Library/SMS").value());
    EXPECT_FALSE(backup->find("HomeDomain", "Library/None").value());

    auto attachment = backup->find_sms_attachment("~/Library/SMS/Attachments/ab/12/IMG_1.jpg").value();
    ASSERT_TRUE(attachment);
    EXPECT_EQ(backup->read(*attachment).value(), picture);

    // Neither "out" nor "deep" exists yet, so extract has to create both parent folders.
    const fs::path destination = tmp / "out" / "deep" / "sms.db";
    auto extracted = backup->extract("HomeDomain", "Library/SMS/sms.db", destination);
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(extracted->file_id, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_EQ(read_text(destination), text_of(sms));
    // Extracting again replaces the copy; no temporary files stay behind.
    ASSERT_TRUE(backup->extract("HomeDomain", "Library/SMS/sms.db-wal", destination));
    EXPECT_EQ(read_text(destination), text_of(wal));
    EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);

    // describe_manifest consumes its argument while the backup still owns its manifest, so a copy
    // is handed over.
    auto info = Backup::describe_manifest(property_list::copy(backup->manifest()));
    EXPECT_EQ(info.device_name, "Ann\xE2\x80\x99s iPhone");
    EXPECT_EQ(info.udid, "00008030-001A2B3C4D5E6F70");
    EXPECT_EQ(info.serial, "F2LXK0TESTQV");
    EXPECT_EQ(info.product_type, "iPhone14,2");
    EXPECT_EQ(info.ios_version, "17.5");
    // XML dates carry whole seconds only.
    EXPECT_EQ(info.backup_date_ms, variant.xml_manifest ? 1718000000000 : 1718000000123);
}

INSTANTIATE_TEST_SUITE_P(Variants, BackupOpen,
                         testing::Values(Variant{false, false}, Variant{false, true}, Variant{true, false},
                                         Variant{true, true}),
                         [](const auto& info) {
                             // GoogleTest needs unique names of letters, digits and underscores
                             // here. Variant{true, false}, for example, becomes "EncryptedBinary".
                             return std::string(info.param.encrypted ? "Encrypted" : "Plain") +
                                    (info.param.xml_manifest ? "Xml" : "Binary");
                         });

// Fixes the order of the checks in open by breaking one thing at a time. When two things are
// wrong, the error shows which check came first, and callers can rely on a password error not
// being hidden by a damaged manifest.
TEST(Backup, PasswordAndManifestChecksOfEncryptedBackups) {
    fixtures::TempDir tmp("backup");
    // Writes an encrypted backup with the password "right" into its own subfolder and returns the
    // path. adjust runs after the normal setup and before write, so it can replace or remove
    // manifest entries that the builder would otherwise store.
    auto make = [&](const std::string& name, auto&& adjust) {
        fixtures::BackupBuilder builder(tmp / name);
        builder.encrypted("right").add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("x"));
        adjust(builder);
        builder.write();
        return tmp / name;
    };
    const fs::path good = make("good", [](auto&) {});
    const fs::path work = tmp / "work";

    EXPECT_TRUE(fails_with(Backup::open(good, std::nullopt, work), Kind::PasswordRequired));
    // An empty password counts as none given, so the answer is PasswordRequired and not
    // WrongPassword.
    EXPECT_TRUE(fails_with(Backup::open(good, std::string(), work), Kind::PasswordRequired));
    EXPECT_TRUE(fails_with(Backup::open(good, std::string("wrong"), work), Kind::WrongPassword));
    EXPECT_TRUE(fails_with(Backup::open(good, std::string("right "), work), Kind::WrongPassword));  // not trimmed
    EXPECT_FALSE(fs::exists(work));

    const fs::path no_keybag = make("no-keybag", [](auto& b) { b.remove_manifest_entry("BackupKeyBag"); });
    // The same folder gives two errors: the missing password is reported before the keybag is
    // looked for, and the missing keybag only once there is a password to try.
    EXPECT_TRUE(fails_with(Backup::open(no_keybag, std::string(), work), Kind::PasswordRequired));
    EXPECT_TRUE(fails_with(Backup::open(no_keybag, std::string("right"), work), Kind::Format,
                           "Manifest.plist has no BackupKeyBag"));

    // The password is checked before the manifest key is looked at.
    const fs::path no_key = make("no-key", [](auto& b) { b.remove_manifest_entry("ManifestKey"); });
    EXPECT_TRUE(fails_with(Backup::open(no_key, std::string("wrong"), work), Kind::WrongPassword));
    EXPECT_TRUE(fails_with(Backup::open(no_key, std::string("right"), work), Kind::Format,
                           "encrypted backup without ManifestKey"));

    // A manifest key that unwraps but is not the database's key: nothing is
    // written to the work folder.
    Bytes other_key(4 + 40);
    {
        fixtures::BackupBuilder probe(tmp / "probe");
        probe.encrypted("right").write();
        Key256 random_key{};
        random_key[0] = 42;
        Bytes wrapped = fixtures::openssl_wrap(probe.class_keys().at(4), random_key);
        // A ManifestKey is the protection class in four bytes, lowest byte first, followed by the
        // wrapped key. A 32-byte key grows by 8 bytes when wrapped, which gives 4 + 40 bytes.
        // Class 4 is the one whose key wrapped random_key above, so the unwrap itself succeeds and
        // the failure can only show in the decrypted database.
        other_key = {4, 0, 0, 0};
        other_key.insert(other_key.end(), wrapped.begin(), wrapped.end());
    }
    // Keys of `probe` and `wrong-key` match: same seed, same keybag.
    const fs::path wrong_key = make("wrong-key", [&](auto& b) {
        b.manifest_entry("ManifestKey",
                         property_list::Plist(plist_new_data(reinterpret_cast<const char*>(other_key.data()),
                                                             other_key.size())));
    });
    EXPECT_TRUE(fails_with(Backup::open(wrong_key, std::string("right"), work), Kind::Format,
                           "Manifest.db did not decrypt to SQLite"));
    EXPECT_FALSE(fs::exists(work / "Manifest.db"));

    const fs::path unknown_class = make("unknown-class", [&](auto& b) {
        Bytes key = other_key;
        // Changing the lowest byte turns class 4 into class 77, for which the keybag has no key.
        // The wrapped bytes stay as they were, so the error must come from the class lookup,
        // before any unwrap.
        key[0] = 77;
        b.manifest_entry("ManifestKey",
                         property_list::Plist(plist_new_data(reinterpret_cast<const char*>(key.data()), key.size())));
    });
    EXPECT_TRUE(fails_with(Backup::open(unknown_class, std::string("right"), work), Kind::Format,
                           "no key for protection class 77"));

    const fs::path no_db = make("no-db", [](auto&) {});
    fs::remove(no_db / "Manifest.db");
    EXPECT_TRUE(fails_with(Backup::open(no_db, std::string("right"), work), Kind::NotFound));
    // Every open up to here has failed, and still the work folder was not even created: open makes
    // it only when it has decrypted content to write.
    EXPECT_FALSE(fs::exists(work));

    // Only the boolean true makes a backup encrypted.
    const std::pair<const char*, plist_t> not_booleans[] = {{"integer", plist_new_uint(1)},
                                                            {"string", plist_new_string("YES")}};
    // make calls encrypted first, and the adjustment then replaces IsEncrypted, so only that entry
    // decides. Each value is handed to a Plist once, in its own round, and must not be used again
    // after that.
    for (auto [name, value] : not_booleans) {
        const fs::path folder =
            make(name, [&](auto& b) { b.manifest_entry("IsEncrypted", property_list::Plist(value)); });
        auto plain = Backup::open(folder, std::nullopt, work);
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_FALSE(plain->encrypted());
    }
}

TEST(Backup, ManifestPlistErrors) {
    fixtures::TempDir tmp("backup");
    EXPECT_TRUE(fails_with(Backup::open(tmp / "missing", std::nullopt, tmp / "work"), Kind::NotFound));
    fs::create_directories(tmp / "bad");
    std::ofstream(tmp / "bad" / "Manifest.plist") << "garbage";
    EXPECT_TRUE(fails_with(Backup::open(tmp / "bad", std::nullopt, tmp / "work"), Kind::Format));
    fs::create_directories(tmp / "array");
    // A valid property list whose root is not a dictionary is refused with the same kind of error
    // as text that is no property list.
    property_list::Plist array(plist_new_array());
    fixtures::write_plist(tmp / "array" / "Manifest.plist", array.get());
    EXPECT_TRUE(fails_with(Backup::open(tmp / "array", std::nullopt, tmp / "work"), Kind::Format));

    // A plain backup without Manifest.db opens; the first lookup fails.
    fixtures::BackupBuilder builder(tmp / "no-db");
    builder.write();
    fs::remove(tmp / "no-db" / "Manifest.db");
    // Opening a plain backup does not need the database, so its absence shows as a Database error
    // at the first find. An encrypted backup must decrypt the database during open and fails there
    // with NotFound.
    auto backup = Backup::open(tmp / "no-db", std::nullopt, tmp / "work");
    ASSERT_TRUE(backup);
    EXPECT_TRUE(fails_with(backup->find("HomeDomain", "x"), Kind::Database));
}

TEST(Backup, DescribeManifest) {
    // Builds a dictionary, lets edit fill it and passes on its ownership. The root pointer given
    // to edit is only borrowed, while items set into it belong to the dictionary and need no
    // freeing.
    auto describe = [](auto&& edit) {
        property_list::Plist manifest(plist_new_dict());
        edit(manifest.get());
        return Backup::describe_manifest(std::move(manifest));
    };
    // An empty manifest is no error: all texts are empty and the date is absent, not 0.
    EXPECT_EQ(describe([](plist_t) {}), BackupDeviceInfo{});

    auto info = describe([](plist_t root) {
        plist_t lockdown = plist_new_dict();
        plist_dict_set_item(lockdown, "DeviceName", plist_new_uint(5));  // wrong type: empty
        plist_dict_set_item(lockdown, "ProductType", plist_new_string("iPhone15,3"));
        plist_dict_set_item(root, "Lockdown", lockdown);
        // Half a millisecond after a whole one.
        plist_dict_set_item(root, "Date", plist_new_date(1, 1500));
    });
    EXPECT_EQ(info.device_name, "");
    EXPECT_EQ(info.product_type, "iPhone15,3");
    // Property list dates count from 2001-01-01, which is 978307200 seconds in Unix time. One
    // second and 1500 microseconds later is 978307201001.5 ms, and the half is cut off, not
    // rounded up.
    EXPECT_EQ(info.backup_date_ms, 978307201001);

    // Values of the wrong type are treated like missing ones: a Lockdown that is no dictionary
    // leaves the texts empty, and a date given as text is not parsed.
    EXPECT_EQ(describe([](plist_t root) {
                  plist_dict_set_item(root, "Lockdown", plist_new_string("not a dictionary"));
                  plist_dict_set_item(root, "Date", plist_new_string("2024-01-01T00:00:00Z"));
              }),
              BackupDeviceInfo{});

    // A text holding a NUL ends at it; the property-list library's copying
    // reader would abort the process on it.
    using namespace std::string_literals;
    // The s suffix keeps the length of the literal. Without it the string would end at the NUL
    // inside the name, and the parser would get a document that is cut off.
    const std::string xml =
        "<plist><dict><key>Lockdown</key><dict><key>DeviceName</key><string>Ann\0s</string></dict></dict></plist>"s;
    auto manifest = property_list::parse_dictionary(as_bytes(xml));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(Backup::describe_manifest(std::move(*manifest)).device_name, "Ann");
}

// Separates damage that find tolerates from damage that it reports. An unusable record still gives
// an entry, and the trouble shows when the content is read. A column of the wrong type makes the
// lookup itself fail.
TEST(Backup, FindRowsAndRecords) {
    fixtures::TempDir tmp("backup");
    fixtures::BackupBuilder builder(tmp / "backup");
    // The rows differ from a normal file in one respect each, so every expectation below points at
    // one cause. The two rows added by SQL have types the database should not hold: a blob as the
    // file ID and a text as the record.
    builder.encrypted("pw")
        .add_file("HomeDomain", "decoy", std::string_view("d"), {.flags = 4})
        .add_file("HomeDomain", "null-record", std::string_view("n"), {.null_record = true})
        .add_file("HomeDomain", "garbage-record", std::string_view("g"), {.raw_record = Bytes{1, 2, 3}})
        .add_file("HomeDomain", "xml-record", std::string_view("xml"), {.xml_record = true})
        .add_file("HomeDomain", "inline-key", std::string_view("inline"), {.key_form = fixtures::KeyForm::Inline})
        .add_file("HomeDomain", "key-beyond", std::string_view("b"), {.key_form = fixtures::KeyForm::UidBeyondArray})
        .add_file("HomeDomain", "other-class", std::string_view("c"), {.protection_class = 99})
        .add_file("HomeDomain", "not-stored", std::string_view("s"), {.store = false})
        .manifest_sql("INSERT INTO Files VALUES (X'6162', 'HomeDomain', 'blob-id', 1, NULL);"
                      "INSERT INTO Files VALUES ('ab', 'HomeDomain', 'text-file', 1, 'text');");
    builder.write();
    auto backup = Backup::open(tmp / "backup", std::string("pw"), tmp / "work").value();

    // The row exists but has flags 4, and only rows with flags 1 are files.
    EXPECT_FALSE(backup.find("HomeDomain", "decoy").value());

    for (const char* path : {"null-record", "garbage-record", "key-beyond"}) {
        SCOPED_TRACE(path);
        auto entry = backup.find("HomeDomain", path).value();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->file_id, fixtures::file_id("HomeDomain", path));
        EXPECT_FALSE(entry->file.encryption_key);
        EXPECT_TRUE(fails_with(backup.read(*entry), Kind::Format, std::string("no EncryptionKey for ") + path));
    }
    EXPECT_FALSE(backup.find("HomeDomain", "null-record").value()->file.size);
    // Size and key are taken from the record independently: a key reference that points past the
    // end of the object array loses the key but keeps the size.
    EXPECT_EQ(backup.find("HomeDomain", "key-beyond").value()->file.size, 1u);

    EXPECT_EQ(text_of(backup.read(*backup.find("HomeDomain", "xml-record").value()).value()), "xml");
    EXPECT_EQ(text_of(backup.read(*backup.find("HomeDomain", "inline-key").value()).value()), "inline");
    // The lookup does not check the class. It is needed only to unwrap the file's key, so the
    // error comes from read.
    EXPECT_TRUE(fails_with(backup.read(*backup.find("HomeDomain", "other-class").value()), Kind::Format,
                           "no key for protection class 99"));
    // A listed file that is missing from the folder gives NotFound from read, while find still
    // returns its entry.
    EXPECT_TRUE(fails_with(backup.read(*backup.find("HomeDomain", "not-stored").value()), Kind::NotFound));

    EXPECT_TRUE(fails_with(backup.find("HomeDomain", "blob-id"), Kind::Database));
    EXPECT_TRUE(fails_with(backup.find("HomeDomain", "text-file"), Kind::Database));
}

TEST(Backup, FindSmsAttachmentStripsPrefixesInOrder) {
    fixtures::TempDir tmp("backup");
    fixtures::BackupBuilder builder(tmp / "backup");
    // The second row has a path that literally starts with "~/". It catches a prefix left in
    // place, which would otherwise look like an ordinary miss.
    builder.add_file("MediaDomain", "Library/SMS/a.jpg", std::string_view("a"))
        .add_file("MediaDomain", "~/Library/SMS/a.jpg", std::string_view("tilde"));
    builder.write();
    auto backup = Backup::open(tmp / "backup", std::nullopt, tmp / "work").value();

    // Leading "~/" goes first, then "/var/mobile/", then "/private/var/mobile/".
    // "~/~/Library/SMS/a.jpg" loses both tildes, as one left over would find "tilde". In the fifth
    // row removing "/var/mobile/" uncovers "/private/var/mobile/", whose turn is still to come. In
    // the sixth row the order is reversed, so "/var/mobile/" stays and nothing matches.
    const std::pair<const char*, const char*> cases[] = {
        {"~/Library/SMS/a.jpg", "a"},
        {"~/~/Library/SMS/a.jpg", "a"},
        {"/var/mobile/Library/SMS/a.jpg", "a"},
        {"/private/var/mobile/Library/SMS/a.jpg", "a"},
        {"/var/mobile//private/var/mobile/Library/SMS/a.jpg", "a"},
        {"/private/var/mobile//var/mobile/Library/SMS/a.jpg", nullptr},  // each prefix is stripped once, in order
        {"/var/mobile/~/Library/SMS/a.jpg", "tilde"},                    // "~/" comes to the front too late
        {"Library/SMS/a.jpg", "a"},
    };
    for (auto [filename, expected] : cases) {
        SCOPED_TRACE(filename);
        auto entry = backup.find_sms_attachment(filename).value();
        // A null expectation means a lookup that succeeds and finds nothing, which differs from a
        // failed one: value() above would already throw or abort on an error.
        if (!expected) {
            EXPECT_FALSE(entry);
            continue;
        }
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->domain, "MediaDomain");
        EXPECT_EQ(text_of(backup.read(*entry).value()), expected);
    }
}

TEST(Backup, ReadCutsDecryptedFilesToSize) {
    // Contents whose last bytes look like padding.
    Bytes forty = pattern(40);
    // Forty bytes and eight bytes of value 8 make 48, the form that padding forty bytes to whole
    // blocks gives. The cases store it with pkcs7 off, so these eights are part of the listed
    // content.
    Bytes padded48 = forty;
    padded48.insert(padded48.end(), 8, 8);
    // A padding length lies between 1 and 16. The endings 0 and 17 are just outside that range, so
    // nothing may be cut.
    Bytes ends_zero = pattern(48);
    ends_zero.back() = 0;
    Bytes ends_17 = pattern(48);
    ends_17.back() = 17;

    struct Case {
        const char* name;
        Bytes content;
        fixtures::FileOptions options;
        Bytes expected;
    };
    // A recorded size not above the stored size decides alone: 40 cuts 48 bytes to 40, and 0 gives
    // nothing. Without a usable size the padding rule applies: "size-too-large" records 60 for 48
    // stored bytes, so the size is ignored and the eight padding bytes are removed. In
    // "sixteen-sixteens" the whole block reads as padding, which leaves an empty file.
    const Case cases[] = {
        {"size-cuts", padded48, {.size_override = 40, .pkcs7 = false}, forty},
        {"padding-rule", padded48, {.size_absent = true, .pkcs7 = false}, forty},
        {"pkcs7-no-size", forty, {.size_absent = true}, forty},
        {"last-byte-0", ends_zero, {.size_absent = true, .pkcs7 = false}, ends_zero},
        {"last-byte-17", ends_17, {.size_absent = true, .pkcs7 = false}, ends_17},
        {"size-too-large", forty, {.size_override = 60}, forty},
        {"size-zero", forty, {.size_override = 0}, {}},
        {"whole-blocks", pattern(4096), {}, pattern(4096)},
        {"sixteen-sixteens", Bytes(16, 16), {.size_absent = true, .pkcs7 = false}, {}},
    };
    fixtures::TempDir tmp("backup");
    fixtures::BackupBuilder encrypted(tmp / "encrypted");
    fixtures::BackupBuilder plain(tmp / "plain");
    encrypted.encrypted("pw");
    // Both backups get the same content and options, so the loop below can show that the cut
    // belongs to decryption only.
    for (const Case& c : cases) {
        encrypted.add_file("HomeDomain", c.name, c.content, c.options);
        plain.add_file("HomeDomain", c.name, c.content, c.options);
    }
    encrypted.write();
    plain.write();

    auto from_encrypted = Backup::open(tmp / "encrypted", std::string("pw"), tmp / "work").value();
    auto from_plain = Backup::open(tmp / "plain", std::nullopt, tmp / "work").value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(from_encrypted.read(*from_encrypted.find("HomeDomain", c.name).value()).value(), c.expected);
        // A plain backup's files are returned as stored, never cut.
        EXPECT_EQ(from_plain.read(*from_plain.find("HomeDomain", c.name).value()).value(), c.content);
    }
}

// Entries are built by hand, because read takes the fileID from the entry it is given and must
// check it without relying on a lookup.
TEST(Backup, ReadNeverLeavesTheBackupFolder) {
    fixtures::TempDir tmp("backup");
    fixtures::BackupBuilder builder(tmp / "backup");
    builder.write();
    auto backup = Backup::open(tmp / "backup", std::nullopt, tmp / "work").value();
    // Files a malicious fileID could reach from inside the backup folder.
    std::ofstream(tmp / "..x") << "outside";
    std::ofstream(tmp / "x") << "outside";

    // An ID is stored under its first two bytes, so "..x" would become "../..x", the file written
    // just outside the backup. The ID with a NUL is built with an explicit length, or it would
    // shrink to "ab". The last one starts with a three-byte character, which a cut after two bytes
    // would split.
    for (std::string id : std::initializer_list<std::string>{"../x", "a/b", ".", "..", "x", "", "..x", std::string("ab\0c", 4), std::string("\xC3", 1) + "x",
                           std::string("\xE2\x82\xAC") + "abc"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(fails_with(backup.read({.file_id = id, .domain = "D", .relative_path = "p"}), Kind::Format,
                               "bad fileID"));
    }
    // A two-byte character is a whole subfolder name.
    fs::create_directories(tmp / "backup" / "\xC3\xA9");
    std::ofstream(tmp / "backup" / "\xC3\xA9" / "\xC3\xA9z") << "inside";
    EXPECT_EQ(text_of(backup.read({.file_id = "\xC3\xA9z", .domain = "D", .relative_path = "p"}).value()), "inside");
}

TEST(Backup, ExtractFailures) {
    fixtures::TempDir tmp("backup");
    fixtures::BackupBuilder builder(tmp / "backup");
    builder.encrypted("pw").add_file("HomeDomain", "Library/SMS/sms.db", pattern(5000));
    builder.write();
    auto backup = Backup::open(tmp / "backup", std::string("pw"), tmp / "work").value();

    const fs::path destination = tmp / "out" / "none";
    // An unlisted file is refused before the destination is touched, and the message names the
    // file by domain and path.
    EXPECT_TRUE(fails_with(backup.extract("HomeDomain", "Library/None", destination), Kind::NotFound,
                           "HomeDomain/Library/None"));
    EXPECT_FALSE(fs::exists(destination));

    // A write that fails part-way leaves neither a partial copy nor a
    // temporary file, so nothing can later pass for a complete extraction.
    {
        // The limit starts after open has written the decrypted manifest database, so only the
        // copy of 5000 bytes runs into it. It ends with the block, which lets the same extraction
        // succeed below.
        fixtures::FileSizeLimit limit(2000);
        EXPECT_TRUE(fails_with(backup.extract("HomeDomain", "Library/SMS/sms.db", tmp / "out" / "sms.db"), Kind::Io));
    }
    // is_empty throws for a folder that does not exist, so this also relies on extract having
    // created the parent folder before its write failed.
    EXPECT_TRUE(fs::is_empty(tmp / "out"));
    ASSERT_TRUE(backup.extract("HomeDomain", "Library/SMS/sms.db", tmp / "out" / "sms.db"));
    EXPECT_EQ(fs::file_size(tmp / "out" / "sms.db"), 5000u);

    // Writes to this Linux device fail as if the disk were full. Other systems may lack it, so the
    // check is skipped there. The error must be DiskFull and not the general Io of the size limit
    // above.
    if (fs::exists("/dev/full")) {
        EXPECT_TRUE(fails_with(backup.extract("HomeDomain", "Library/SMS/sms.db", "/dev/full"), Kind::DiskFull));
    }
}
