// The application's serializer against the same golden bytes as the core's.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_client/wire.h"

using namespace core_client;
using core_client::wire::Reader;
using core_client::wire::Writer;

namespace {

// Takes ints so that a row can mix numbers and character literals. Each is narrowed to one byte,
// so values must stay within 0 to 255.
Bytes hex(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

}  // namespace

// Compares whole byte strings, so a change in field order, width or byte order shows up even if
// reader and writer were changed together.
TEST(ClientWire, GoldenBytes) {
    struct Row {
        const char* name;
        Bytes written;
        Bytes expected;
    };
    // Gives each row a fresh Writer, so no bytes carry over from one row to the next.
    auto make = [](auto fill) {
        Writer w;
        fill(w);
        return w.take();
    };
    const Row rows[] = {
        {"empty sequence", make([](Writer& w) { w.count(0); }), hex({0, 0, 0, 0})},
        {"absent optional", make([](Writer& w) { w.tag(false); }), hex({0})},
        {"text inside a record", make([](Writer& w) { w.text("abc"); }), hex({0, 0, 0, 3, 0x61, 0x62, 0x63})},
        {"bates numbering", make([](Writer& w) { wire::write(w, Numbering{Numbering::Kind::bates, "ABC", 1, 6}); }),
         hex({0, 0, 0, 2, 0, 0, 0, 3, 0x41, 0x42, 0x43, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 6})},
        {"progress without an estimate", make([](Writer& w) { wire::write(w, BackupProgress{-1, 2, 3}); }),
         hex({0xBF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3})},
        {"Cancelled", make([](Writer& w) { wire::write(w, CoreError(CoreError::Case::Cancelled, "")); }),
         hex({0, 0, 0, 0x0A})},
        {"NotFound with a message", make([](Writer& w) { wire::write(w, CoreError(CoreError::Case::NotFound, "x")); }),
         hex({0, 0, 0, 8, 0, 0, 0, 1, 0x78})},
        {"export phase reading", make([](Writer& w) { wire::write(w, ExportPhase::reading); }), hex({0, 0, 0, 1})},
        {"export options",
         make([](Writer& w) {
             // With `pages` numbering the prefix and the digits are not written: the expected
             // bytes hold only index 3 and the start, 5.
             wire::write(w, ExportOptions{7, 1, std::nullopt, "UTC", {Numbering::Kind::pages, "", 5, 0},
                                          ExhibitOptions{"A", std::nullopt}, PageSize::a4, true, "m", std::nullopt});
         }),
         hex({0, 0, 0, 0, 0, 0, 0, 7,                       // conversation
              1, 0, 0, 0, 0, 0, 0, 0, 1, 0,                 // from 1, no end
              0, 0, 0, 3, 'U', 'T', 'C',                    // time zone
              0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 5,           // pages from 5
              1, 0, 0, 0, 1, 'A', 0,                        // exhibit "A", no affidavit
              0, 0, 0, 2, 1,                                // A4, copy attachments
              1, 0, 0, 0, 1, 'm', 0})},                     // matter "m", no preparer
    };
    // EXPECT_EQ does not stop the loop, so one run reports each row that differs, by its name.
    for (const auto& row : rows) EXPECT_EQ(row.written, row.expected) << row.name;
}

TEST(ClientWire, ReadsTheCoreRecords) {
    // The count comes first, then for each device a text, an int32 transport index and a boolean
    // byte. Device "A" takes 4 + 1 + 4 + 1 = 10 bytes.
    const Bytes devices = hex({0, 0, 0, 2,                                  // two devices
                               0, 0, 0, 1, 'A', 0, 0, 0, 1, 1,              // "A", usb, paired
                               0, 0, 0, 1, 'B', 0, 0, 0, 2, 0});            // "B", network, not paired
    auto listed = wire::read_all(devices, [](Reader& r) { return wire::read_sequence<ConnectedDevice>(r, wire::read_connected_device); });
    EXPECT_EQ(listed, (std::vector<ConnectedDevice>{{"A", Transport::usb, true}, {"B", Transport::network, false}}));

    Writer w;
    // The six texts all differ, so two fields read in the wrong order would fail the comparison.
    for (auto text : {"u", "n", "s", "p", "i", "b"}) w.text(text);
    // Present but false: the tag byte 1 is followed by the value byte 0, which tells a known "off"
    // from an absent answer.
    w.tag(true);
    w.boolean(false);
    EXPECT_EQ(wire::read_all(w.data(), wire::read_device_info), (DeviceInfo{"u", "n", "s", "p", "i", "b", false}));

    auto progress = wire::read_all(hex({0xBF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3}),
                                   wire::read_backup_progress);
    EXPECT_EQ(progress, (BackupProgress{-1, 2, 3}));

    // 11 is the highest index read_core_error accepts, and this case carries a message, so a text
    // must follow.
    auto error = wire::read_all(hex({0, 0, 0, 11, 0, 0, 0, 2, 'h', 'i'}), wire::read_core_error);
    EXPECT_EQ(error, CoreError(CoreError::Case::Other, "hi"));
}

TEST(ClientWire, DisagreementsAreInternalErrors) {
    // Each row breaks one rule. Index 10 has no message, so its fifth byte is left for finish() to
    // refuse. Indexes 0 and 12 lie just outside 1 to 11. Index 8 does carry a message, whose count
    // is then -1 in one row, and 9 with a single byte left in the other.
    const std::vector<std::pair<const char*, Bytes>> rows = {
        {"too short", hex({0, 0, 0})},
        {"left-over byte", hex({0, 0, 0, 10, 0})},
        {"index 0", hex({0, 0, 0, 0})},
        {"index 12", hex({0, 0, 0, 12})},
        {"negative count", hex({0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"count past the end", hex({0, 0, 0, 8, 0, 0, 0, 9, 'x'})},
    };
    for (const auto& [name, bytes] : rows) EXPECT_THROW(wire::read_all(bytes, wire::read_core_error), InternalError) << name;
    // A tag and a boolean are each a whole byte, but only 0 and 1 are valid; 2 is the first value
    // refused.
    EXPECT_THROW(wire::read_all(hex({2}), [](Reader& r) { return r.tag(); }), InternalError);
    EXPECT_THROW(wire::read_all(hex({2}), [](Reader& r) { return r.boolean(); }), InternalError);
    // A huge count with few bytes must fail on the bytes, not on memory.
    EXPECT_THROW(wire::read_all(hex({0x7F, 0xFF, 0xFF, 0xFF}),
                                [](Reader& r) { return wire::read_sequence<ConnectedDevice>(r, wire::read_connected_device); }),
                 InternalError);
}

TEST(ClientWire, InvalidUtf8BecomesReplacementCharacters) {
    // The literals are split after \xFF and \xBD because a hex escape takes in every hex digit
    // that follows, and 'b' is one. The last row is a valid four-byte character and must come back
    // unchanged.
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "plain"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                       // truncated sequence: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(wire::lossy_utf8(in), out);
}
