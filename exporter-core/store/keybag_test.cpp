#include "store/keybag.h"

#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"

using error::Kind;
using fixtures::fails_with;
using fixtures::KeybagWriter;

namespace {

const Bytes salt(20, 0x5a);
const Bytes uuid(16, 0x11);

Key256 filled(std::uint8_t value) {
    Key256 key;
    key.fill(value);
    return key;
}

// A keybag with one class key section per (class, wrap, key) after the header.
struct Section {
    std::uint32_t protection_class;
    std::uint32_t wrap;
    Bytes wrapped_key;
};

Bytes keybag(std::uint32_t iter, std::initializer_list<Section> sections) {
    KeybagWriter writer;
    writer.integer("VERS", 4).record("UUID", uuid).integer("WRAP", 1).record("SALT", salt).integer("ITER", iter);
    for (const Section& section : sections) {
        writer.record("UUID", uuid).integer("CLAS", section.protection_class).integer("WRAP", section.wrap);
        writer.record("WPKY", section.wrapped_key);
    }
    return writer.bytes();
}

Key256 sha1_only_key(std::string_view password, std::uint32_t iter) {
    return fixtures::password_key(password, salt, iter, std::nullopt, std::nullopt);
}

}  // namespace

TEST(Keybag, AbsurdIterationCountsAreRefusedBeforeAnyDerivation) {
    struct Case {
        std::uint32_t iter;
        std::optional<std::uint32_t> dpic;
        std::string text;
    };
    const std::vector<Case> cases = {
        {4'294'967'295u, std::nullopt, "keybag ITER of 4294967295 exceeds the limit of 100000"},
        {100'001, std::nullopt, "keybag ITER of 100001 exceeds the limit of 100000"},
        {10'000, 4'294'967'295u, "keybag DPIC of 4294967295 exceeds the limit of 100000000"},
        {10'000, 100'000'001, "keybag DPIC of 100000001 exceeds the limit of 100000000"},
        {4'294'967'295u, 4'294'967'295u, "keybag DPIC of 4294967295 exceeds the limit of 100000000"},
    };
    for (const Case& c : cases) {
        KeybagWriter writer;
        writer.record("UUID", uuid).record("SALT", salt).integer("ITER", c.iter);
        if (c.dpic)
            writer.record("DPSL", salt).integer("DPIC", *c.dpic);
        writer.record("UUID", uuid).integer("CLAS", 1).integer("WRAP", 2).record("WPKY", Bytes(40, 1));
        const Keybag parsed = Keybag::parse(writer.bytes()).value();
        EXPECT_TRUE(fails_with(Keybag::unlock(parsed, as_bytes("pw")), Kind::Format, c.text)) << c.text;
    }
    // Through a backup's Manifest.plist.
    fixtures::TempDir tmp("keybag");
    KeybagWriter hostile;
    hostile.record("UUID", uuid).record("SALT", salt).integer("ITER", 10).record("DPSL", salt);
    hostile.integer("DPIC", 4'294'967'295u);
    fixtures::BackupBuilder builder(tmp / "backup");
    builder.encrypted("pw").manifest_entry(
        "BackupKeyBag", property_list::Plist(plist_new_data(reinterpret_cast<const char*>(hostile.bytes().data()),
                                                            hostile.bytes().size())));
    builder.write();
    EXPECT_TRUE(fails_with(Backup::open(tmp / "backup", "pw", tmp / "work"), Kind::Format,
                           "keybag DPIC of 4294967295 exceeds the limit of 100000000"));

    // A DPIC without its salt is never used, so it is not refused.
    KeybagWriter writer;
    writer.record("UUID", uuid).record("SALT", salt).integer("ITER", 1).integer("DPIC", 4'294'967'295u);
    writer.record("UUID", uuid).integer("CLAS", 1).integer("WRAP", 2).record("WPKY", Bytes(40, 1));
    EXPECT_TRUE(fails_with(Keybag::unlock(Keybag::parse(writer.bytes()).value(), as_bytes("pw")), Kind::WrongPassword));
}

TEST(Keybag, UnlocksThePhonesLayout) {
    std::mt19937_64 random(7);
    const auto generated = fixtures::make_keybag({.password = "correct horse"}, random);
    Keybag parsed = Keybag::parse(generated.bytes).value();
    EXPECT_EQ(parsed.iter, 10u);  // written in eight bytes
    EXPECT_EQ(parsed.dpic, 10u);
    EXPECT_TRUE(parsed.dpsl);
    EXPECT_EQ(parsed.class_keys.size(), 12u);        // 11 classes and one device-only class
    EXPECT_EQ(parsed.class_keys.front().wrap, 2u);   // the header's WRAP 1 belongs to no class

    EXPECT_EQ(Keybag::unlock(parsed, as_bytes("correct horse")).value(), generated.class_keys);
    EXPECT_TRUE(fails_with(Keybag::unlock(parsed, as_bytes("correct hors")), Kind::WrongPassword));
    EXPECT_TRUE(fails_with(Keybag::unlock(parsed, as_bytes("")), Kind::WrongPassword));
}

TEST(Keybag, SecondStageOnlyWithBothDpslAndDpic) {
    // Without DPSL or DPIC (or with only one) the password goes straight to
    // the SHA-1 stage; a DPIC of 0 computes one iteration.
    const fixtures::KeybagOptions cases[] = {
        {.password = "pw", .dpic = std::nullopt, .dpsl = false},
        {.password = "pw", .dpic = std::nullopt, .dpsl = true},
        {.password = "pw", .dpic = 10, .dpsl = false},
        {.password = "pw", .dpic = 0, .dpsl = true},
        {.password = "pw", .iterations = 1, .dpic = 1, .dpsl = true},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(::testing::Message() << "dpsl " << options.dpsl << " dpic " << options.dpic.value_or(-1));
        std::mt19937_64 random(11);
        const auto generated = fixtures::make_keybag(options, random);
        Keybag parsed = Keybag::parse(generated.bytes).value();
        EXPECT_EQ(Keybag::unlock(parsed, as_bytes("pw")).value(), generated.class_keys);
        EXPECT_TRUE(fails_with(Keybag::unlock(parsed, as_bytes("pW")), Kind::WrongPassword));
    }
}

TEST(Keybag, ParseRecords) {
    // Stray bytes shorter than a record header are ignored.
    Bytes stray = keybag(5, {});
    stray.insert(stray.end(), 7, 0xEE);
    EXPECT_EQ(Keybag::parse(stray).value().iter, 5u);

    // A length past the end, also one that would wrap 32-bit offset arithmetic.
    for (std::uint32_t length : {21u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        Bytes truncated = keybag(5, {});
        const Bytes header = {'S', 'A', 'L', 'T', static_cast<std::uint8_t>(length >> 24),
                              static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                              static_cast<std::uint8_t>(length)};
        truncated.insert(truncated.end(), header.begin(), header.end());
        truncated.insert(truncated.end(), 20, 1);
        EXPECT_TRUE(fails_with(Keybag::parse(truncated), Kind::Format, "truncated keybag")) << length;
    }

    EXPECT_TRUE(fails_with(Keybag::parse(KeybagWriter().integer("ITER", 5).bytes()), Kind::Format,
                           "keybag missing SALT/ITER"));
    EXPECT_TRUE(fails_with(Keybag::parse(KeybagWriter().record("SALT", salt).integer("ITER", 0).bytes()),
                           Kind::Format, "keybag missing SALT/ITER"));
    EXPECT_TRUE(fails_with(Keybag::parse(KeybagWriter().record("SALT", {}).integer("ITER", 5).bytes()),
                           Kind::Format, "keybag missing SALT/ITER"));
    EXPECT_TRUE(fails_with(Keybag::parse(Bytes(7, 0)), Kind::Format, "keybag missing SALT/ITER"));

    // Integers: big-endian, the last four bytes of a longer value, 0 when empty;
    // a later SALT, ITER, DPSL or DPIC replaces an earlier one, wherever it stands.
    Keybag parsed = Keybag::parse(KeybagWriter()
                                      .record("SALT", Bytes{1})
                                      .record("ITER", Bytes{9, 9, 9, 9, 0, 1, 0, 2})
                                      .record("UUID", uuid)
                                      .record("UUID", uuid)
                                      .record("CLAS", Bytes{})
                                      .record("SALT", salt)
                                      .integer("DPIC", 3)
                                      .integer("DPIC", 4)
                                      .bytes())
                        .value();
    EXPECT_EQ(parsed.iter, 0x00010002u);
    EXPECT_EQ(parsed.salt, salt);
    EXPECT_EQ(parsed.dpic, 4u);
    EXPECT_FALSE(parsed.dpsl);
    ASSERT_EQ(parsed.class_keys.size(), 1u);
    EXPECT_EQ(parsed.class_keys[0].protection_class, 0u);
    EXPECT_TRUE(parsed.class_keys[0].wrapped_key.empty());

    // CLAS, WRAP and WPKY before the second UUID belong to no class key.
    Keybag header_only = Keybag::parse(KeybagWriter()
                                           .record("UUID", uuid)
                                           .integer("CLAS", 3)
                                           .integer("WRAP", 2)
                                           .record("WPKY", Bytes(40, 1))
                                           .record("SALT", salt)
                                           .integer("ITER", 1)
                                           .bytes())
                             .value();
    EXPECT_TRUE(header_only.class_keys.empty());
}

TEST(Keybag, UnlockOutcomes) {
    const Key256 kek = sha1_only_key("pw", 3);
    const Key256 key_a = filled(0xA1), key_b = filled(0xB2), key_c = filled(0xC3);

    // Only keys wrapped with the password (bit value 2) count; a later key of
    // the same class replaces an earlier one.
    Keybag bag = Keybag::parse(keybag(3, {{1, 2, fixtures::openssl_wrap(kek, key_a)},
                                          {2, 1, Bytes(40, 9)},
                                          {3, 3, fixtures::openssl_wrap(kek, key_b)},
                                          {1, 2, fixtures::openssl_wrap(kek, key_c)},
                                          {4, 2, {}}}))
                     .value();
    EXPECT_EQ(Keybag::unlock(bag, as_bytes("pw")).value(), (ClassKeys{{1, key_c}, {3, key_b}}));

    // The wrong password fails at the first key it unwraps.
    EXPECT_TRUE(fails_with(Keybag::unlock(bag, as_bytes("px")), Kind::WrongPassword));

    // No class keys at all, or none wrapped with the password.
    Keybag no_sections = Keybag::parse(keybag(3, {})).value();
    EXPECT_TRUE(fails_with(Keybag::unlock(no_sections, as_bytes("pw")), Kind::Format, "no class keys in keybag"));
    Keybag device_only = Keybag::parse(keybag(3, {{1, 1, fixtures::openssl_wrap(kek, key_a)}})).value();
    EXPECT_TRUE(fails_with(Keybag::unlock(device_only, as_bytes("anything")), Kind::Format, "no class keys in keybag"));

    // A key that unwraps to 24 bytes.
    Keybag short_key = Keybag::parse(keybag(3, {{1, 2, fixtures::openssl_wrap(kek, Bytes(24, 5))}})).value();
    EXPECT_TRUE(fails_with(Keybag::unlock(short_key, as_bytes("pw")), Kind::Format, "class key not 32 bytes"));
    // A malformed wrapped key is a wrong password too.
    Keybag bad_length = Keybag::parse(keybag(3, {{1, 2, Bytes(20, 5)}})).value();
    EXPECT_TRUE(fails_with(Keybag::unlock(bad_length, as_bytes("pw")), Kind::WrongPassword));
}

TEST(Keybag, MutatedKeybagsNeverReadPastTheBuffer) {
    // Run under the address sanitizer: every mutation either parses or fails
    // with a format error, and nothing reads outside the data.
    std::mt19937_64 random(3);
    const Bytes original = fixtures::make_keybag({.password = "pw", .iterations = 1, .dpic = 1}, random).bytes;
    for (int round = 0; round < 3000; ++round) {
        Bytes mutated = original;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % mutated.size();
            switch (random() % 3) {
            case 0: mutated[at] = static_cast<std::uint8_t>(random()); break;
            case 1: mutated[at] = 0xFF; break;  // huge lengths
            case 2: mutated.resize(at + 1); break;
            }
        }
        // A heap copy of exactly the data's size, so any overread is caught.
        auto exact = std::make_unique<std::uint8_t[]>(mutated.size());
        std::copy(mutated.begin(), mutated.end(), exact.get());
        auto parsed = Keybag::parse(ByteView(exact.get(), mutated.size()));
        if (!parsed) {
            EXPECT_EQ(parsed.error().kind(), Kind::Format);
        }
    }
}
