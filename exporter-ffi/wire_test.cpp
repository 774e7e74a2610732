/*
 * Pins the exact bytes that wire::lower makes and wire::lift reads, so that a change of field
 * order, integer width or tag shows up as a failed test. Expected bytes are written as hex text,
 * turned into a buffer by hex() and checked in both directions by expect_golden. Malformed buffers
 * go through lift_failure, which hands back the error text for an exact comparison. The last part
 * compares operation checksums from the catalogue while compiling, so a mismatch there stops the
 * build instead of failing a run.
 */
#include "wire.h"

#include <gtest/gtest.h>

#include "catalogue.h"

using namespace ffi;

namespace {

// Spaces, commas and bars are skipped between bytes, so a bar can mark where one field ends. The
// two digits of a byte must stand together, because the loop takes them as a pair and moves on by
// two. Text that is not hex makes std::stoi throw.
std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == ',' || text[i] == '|') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// T needs operator==, since the lifted value is compared as a whole and not field by field.
template <class T>
void expect_golden(const T& value, std::string_view bytes) {
    const auto expected = hex(bytes);
    EXPECT_EQ(wire::lower(value), expected);
    auto back = wire::lift<T>(expected);
    // ASSERT_TRUE returns from this helper before *back is dereferenced, but the calling test goes
    // on with its next value.
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(*back == value);
}

// A buffer that lifts cleanly gives "(no failure)", so a test expecting an error text fails with a
// readable difference.
template <class T>
std::string lift_failure(std::string_view bytes) {
    auto value = wire::lift<T>(hex(bytes));
    return value ? std::string("(no failure)") : value.error();
}

}  // namespace

TEST(Wire, ScalarsAndContainers) {
    // An empty sequence is its four-byte count alone, while an absent optional is a single zero
    // tag.
    expect_golden(std::vector<LocalBackup>{}, "00 00 00 00");
    expect_golden(std::optional<std::string>{}, "00");
    expect_golden(std::optional<std::string>{"abc"}, "01 | 00 00 00 03 61 62 63");
    expect_golden(std::string("abc"), "61 62 63");  // a top-level text has no count
    expect_golden(std::string(), "");
    expect_golden(std::optional<Bytes>{Bytes{0xFF, 0xD8}}, "01 | 00 00 00 02 FF D8");
    // Integers are big-endian: the 7 is the last of the eight bytes after the tag.
    expect_golden(std::optional<std::uint64_t>{7}, "01 | 00 00 00 00 00 00 00 07");
}

// Cases are numbered from 1 in four bytes, and a case's own fields follow its number directly.
TEST(Wire, EveryEnum) {
    expect_golden(Transport::usb, "00 00 00 01");
    expect_golden(Transport::network, "00 00 00 02");
    expect_golden(PageSize::letter, "00 00 00 01");
    expect_golden(PageSize::a4, "00 00 00 02");
    expect_golden(ExportPhase::reading, "00 00 00 01");
    expect_golden(ExportPhase::verifying, "00 00 00 05");
    expect_golden(Numbering{Numbering::none{}}, "00 00 00 01");
    expect_golden(Numbering{Numbering::bates{"ABC", 1, 6}},
                  "00 00 00 02 | 00 00 00 03 41 42 43 | 00 00 00 00 00 00 00 01 | 00 00 00 06");
    // 300 is 0x012C, so the last two of the eight bytes are 01 and 2C.
    expect_golden(Numbering{Numbering::pages{300}}, "00 00 00 03 | 00 00 00 00 00 00 01 2C");
    // NoDevice and Cancelled are written as the number alone; the cases with a text below add a
    // counted string.
    expect_golden(CoreError{CoreError::Case::NoDevice, {}}, "00 00 00 01");
    expect_golden(CoreError{CoreError::Case::Cancelled, {}}, "00 00 00 0A");
    expect_golden(CoreError{CoreError::Case::NotFound, "x"}, "00 00 00 08 | 00 00 00 01 78");
    expect_golden(CoreError{CoreError::Case::PermissionDenied, "p"}, "00 00 00 07 | 00 00 00 01 70");
    // An empty text still writes its zero count, which sets it apart from a case that carries no
    // text.
    expect_golden(CoreError{CoreError::Case::Other, ""}, "00 00 00 0B | 00 00 00 00");
}

// A record is its fields in order, with no names, padding or total length, so swapping two fields
// of the same type would still lift but give wrong values.
TEST(Wire, EveryRecord) {
    expect_golden(Participant{"+1", "Al"}, "00 00 00 02 2B 31 | 01 00 00 00 02 41 6C");
    expect_golden(ConnectedDevice{"u", Transport::network, true}, "00 00 00 01 75 | 00 00 00 02 | 01");
    // The last field is an optional flag: 01 00 means present and false, which differs from a lone
    // 00 for absent.
    expect_golden(DeviceInfo{"u", "n", "s", "p", "i", "b", false},
                  "00 00 00 01 75 | 00 00 00 01 6E | 00 00 00 01 73 | 00 00 00 01 70 | 00 00 00 01 69 | "
                  "00 00 00 01 62 | 01 00");
    expect_golden(LocalBackup{"/b", true, "n", "u", "p", "i", 1000},
                  "00 00 00 02 2F 62 | 01 | 00 00 00 01 6E | 00 00 00 01 75 | 00 00 00 01 70 | 00 00 00 01 69 | "
                  "01 00 00 00 00 00 00 03 E8");
    // 258 is 0x0102, two different bytes, so a swapped byte order cannot pass unnoticed.
    expect_golden(SessionSummary{"n", "u", "s", "p", "i", std::nullopt, false, 258},
                  "00 00 00 01 6E | 00 00 00 01 75 | 00 00 00 01 73 | 00 00 00 01 70 | 00 00 00 01 69 | 00 | 00 | "
                  "00 00 01 02");
    // The id of -1 is two's complement, eight FF bytes. The participant list is a count of 1, then
    // "h" with its own count, then 00 for the absent name.
    expect_golden(Conversation{-1, "i", "t", "s", true, {Participant{"h", std::nullopt}}, 2, 3},
                  "FF FF FF FF FF FF FF FF | 00 00 00 01 69 | 00 00 00 01 74 | 00 00 00 01 73 | 01 | "
                  "00 00 00 01 00 00 00 01 68 00 | 00 00 00 00 00 00 00 02 | 01 00 00 00 00 00 00 00 03");
    expect_golden(Attachment{5, "a.jpg", std::nullopt, 9},
                  "00 00 00 00 00 00 00 05 | 01 00 00 00 05 61 2E 6A 70 67 | 00 | 00 00 00 00 00 00 00 09");
    expect_golden(Reaction{"!", false, Participant{"h", "N"}}, "00 00 00 01 21 | 00 | 01 00 00 00 01 68 01 00 00 00 01 4E");
    // One attachment and no reactions: the first list nests a whole record after its count, the
    // second is a zero count.
    Message message{7, "g", 1, true, std::nullopt, "hi", "SMS", {Attachment{1, std::nullopt, "m", 0}}, {},
                    "r", true, false, std::nullopt, 2, true};
    expect_golden(message,
                  "00 00 00 00 00 00 00 07 | 00 00 00 01 67 | 01 00 00 00 00 00 00 00 01 | 01 | 00 | "
                  "01 00 00 00 02 68 69 | 01 00 00 00 03 53 4D 53 | "
                  "00 00 00 01 00 00 00 00 00 00 00 01 00 01 00 00 00 01 6D 00 00 00 00 00 00 00 00 | "
                  "00 00 00 00 | 01 00 00 00 01 72 | 01 | 00 | 00 | 01 00 00 00 00 00 00 00 02 | 01");
    // The first field is a double written as its IEEE 754 bits, so -1.0 becomes BF F0 and six zero
    // bytes.
    expect_golden(BackupProgress{-1, 2, 3}, "BF F0 00 00 00 00 00 00 | 00 00 00 00 00 00 00 02 | 00 00 00 03");
    expect_golden(ExhibitOptions{"A", std::nullopt}, "00 00 00 01 41 | 00");
    ExportOptions options{9, 1, std::nullopt, "UTC", Numbering{Numbering::pages{1}}, ExhibitOptions{"A", "B"},
                          PageSize::a4, true, std::nullopt, "P"};
    expect_golden(options,
                  "00 00 00 00 00 00 00 09 | 01 00 00 00 00 00 00 00 01 | 00 | 00 00 00 03 55 54 43 | "
                  "00 00 00 03 00 00 00 00 00 00 00 01 | 01 00 00 00 01 41 01 00 00 00 01 42 | 00 00 00 02 | 01 | "
                  "00 | 01 00 00 00 01 50");
    ExportSummary summary{"f", "p", 1, 2, 3, 4, "A1", std::nullopt, "E", "ab", false, "why"};
    expect_golden(summary,
                  "00 00 00 01 66 | 00 00 00 01 70 | 00 00 00 01 | 00 00 00 02 | 00 00 00 03 | 00 00 00 04 | "
                  "01 00 00 00 02 41 31 | 00 | 01 00 00 00 01 45 | 00 00 00 02 61 62 | 00 | 01 00 00 00 03 77 68 79");
}

TEST(Wire, ReaderFailureTexts) {
    // The shortest valid options: empty text, absent optionals, first enum cases. The next cases
    // add or cut one byte of it.
    const std::string options =
        "00 00 00 00 00 00 00 09 | 00 | 00 | 00 00 00 00 | 00 00 00 01 | 00 | 00 00 00 01 | 00 | 00 | 00";
    // Must hold first, or the failures below could come from the base buffer instead of the change
    // made to it.
    ASSERT_EQ(lift_failure<ExportOptions>(options), "(no failure)");
    EXPECT_EQ(lift_failure<ExportOptions>(options + " 00"), "junk data left in buffer after lifting (count: 1)");
    // Dropping the last three characters removes " 00", the tag of the final optional, so one byte
    // is wanted and none is left.
    EXPECT_EQ(lift_failure<ExportOptions>(options.substr(0, options.size() - 3)),
              "not enough bytes remaining in buffer (0 < 1)");
    EXPECT_EQ(lift_failure<PageSize>("00 00 00 03"), "Invalid PageSize enum value: 3");
    // Case numbers are read as signed, so four FF bytes are reported as -1.
    EXPECT_EQ(lift_failure<PageSize>("FF FF FF FF"), "Invalid PageSize enum value: -1");
    EXPECT_EQ(lift_failure<Numbering>("00 00 00 00"), "Invalid Numbering enum value: 0");
    EXPECT_EQ(lift_failure<std::optional<std::string>>("02"), "unexpected tag byte for Option");
    EXPECT_EQ(lift_failure<bool>("02"), "unexpected byte for Boolean");
    EXPECT_EQ(lift_failure<std::int64_t>("01 02 03 04 05"), "not enough bytes remaining in buffer (5 < 8)");
    // The count is signed too: FF FF FF FF is -1, which cannot become a size.
    EXPECT_EQ(lift_failure<std::optional<std::string>>("01 FF FF FF FF"),
              "out of range integral type conversion attempted");
    // C3 opens a two-byte sequence but 28 is no continuation byte, so the error is at index 0. In
    // the next case E2 opens a three-byte sequence that the text ends too soon.
    EXPECT_EQ(lift_failure<std::optional<std::string>>("01 00 00 00 02 C3 28"),
              "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(lift_failure<std::optional<std::string>>("01 00 00 00 02 61 E2"),
              "incomplete utf-8 byte sequence from index 1");
    // The first failure ends the read: a bad tag is reported, not the junk after it.
    EXPECT_EQ(lift_failure<std::optional<std::string>>("05 00 00"), "unexpected tag byte for Option");
}

// Neither FF nor FE can occur in UTF-8, yet both come back unchanged; the same bytes inside a
// counted text would be refused.
TEST(Wire, TopLevelTextIsTakenWithoutUtf8Check) {
    auto text = wire::lift<std::string>(hex("FF FE"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "\xFF\xFE");
}

TEST(Wire, UntrustedCountsReserveNoMoreThanTheBytesLeft) {
    // A sequence claiming two billion items in a 4-byte buffer fails without
    // trying to allocate for them.
    EXPECT_EQ(lift_failure<std::vector<Conversation>>("7F FF FF FF"), "not enough bytes remaining in buffer (0 < 8)");
    // 7F FF FF FF is 2147483647, and one byte remains after the count.
    EXPECT_EQ(lift_failure<std::optional<Bytes>>("01 7F FF FF FF 00"),
              "not enough bytes remaining in buffer (1 < 2147483647)");
}

// A changed record changes the checksum of every operation that carries it.
namespace changed {
// Differs from ffi::Participant by the extra flag.
struct Participant {
    std::string handle;
    std::optional<std::string> name;
    bool extra = false;
};
}  // namespace changed
template <>
struct ffi::Schema<changed::Participant> {
    // Keeps the name "Participant", so the checksum can differ through the fields and not through
    // the record's name.
    static constexpr std::string_view name = "Participant";
    static constexpr auto fields = std::tuple{Field<changed::Participant, std::string>{"handle", &changed::Participant::handle},
                                              Field<changed::Participant, std::optional<std::string>>{"name", &changed::Participant::name},
                                              Field<changed::Participant, bool>{"extra", &changed::Participant::extra}};
};

// Each alias repeats the signature of describe_backup with at most one part altered, so an unequal
// checksum can be traced to that part.
TEST(Catalogue, ChecksumFollowsTheSignature) {
    namespace cat = ffi::catalogue;
    using same = cat::Op<cat::F, "", "describe_backup", false, LocalBackup, CoreError, cat::Arg<"path", std::string>>;
    using renamed_arg = cat::Op<cat::F, "", "describe_backup", false, LocalBackup, CoreError, cat::Arg<"folder", std::string>>;
    using other_result = cat::Op<cat::F, "", "describe_backup", false, std::optional<LocalBackup>, CoreError,
                                 cat::Arg<"path", std::string>>;
    static_assert(cat::checksum<same>() == cat::checksum<cat::describe_backup>());
    static_assert(cat::checksum<renamed_arg>() != cat::checksum<cat::describe_backup>());
    static_assert(cat::checksum<other_result>() != cat::checksum<cat::describe_backup>());
    using with_participants = cat::Op<cat::M, "X", "y", false, std::vector<ffi::Participant>, CoreError>;
    using with_changed = cat::Op<cat::M, "X", "y", false, std::vector<changed::Participant>, CoreError>;
    // The altered record sits inside a vector, so the checksum has to follow element types down to
    // their fields.
    static_assert(cat::checksum<with_participants>() != cat::checksum<with_changed>());
    SUCCEED();
}
