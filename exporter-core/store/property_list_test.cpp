#include "store/property_list.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/temp_dir.h"
#include "store/local_backups.h"
#include "store/session.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

constexpr double reference_date_unix_s = 978307200;

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string xml_manifest(std::string_view date_element) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Lockdown</key><dict><key>DeviceName</key><string>Ann</string></dict>"
        "<key>Date</key>{}</dict></plist>\n",
        date_element);
}

// The big-endian 64-bit float of a binary list's date.
std::string float_bytes(double value) {
    std::string bytes;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += static_cast<char>((bits >> shift) & 0xFF);
    return bytes;
}

std::string_view as_text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// A binary Manifest.plist whose "Date" holds `seconds` since 2001 as the
// format stores it: the library writes a date as the marker 0x33 and a
// big-endian 64-bit float, here that of a placeholder which is then replaced.
std::string binary_manifest(double seconds) {
    constexpr double placeholder = 123456789;
    property_list::Plist root(plist_new_dict());
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string("Ann"));
    plist_dict_set_item(root.get(), "Lockdown", lockdown);
    plist_dict_set_item(root.get(), "Date", plist_new_date(static_cast<std::int32_t>(placeholder), 0));
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    std::string bytes(raw, length);
    plist_to_bin_free(raw);
    const std::size_t at = bytes.find('\x33' + float_bytes(placeholder));
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        bytes.replace(at + 1, 8, float_bytes(seconds));
    return bytes;
}

double since_reference(double unix_s) { return unix_s - reference_date_unix_s; }

Result<local_backups::LocalBackup> describe_manifest_bytes(const fs::path& dir, std::string_view bytes) {
    fs::create_directories(dir);
    write_file(dir / "Manifest.plist", bytes);
    return local_backups::describe(dir);
}

TEST(PlistDates, BackupDatesKeepTheirFullValueInBothFormats) {
    // Dates before 1933 and after 2069 came out as 13 December 1932 when
    // read as 32-bit seconds.
    struct Case {
        std::string xml;  // the XML text; binary lists store the same instant
        std::int64_t unix_ms;
    };
    const Case cases[] = {
        {"2024-06-10T06:13:20Z", 1718000000000},
        {"2070-01-01T00:00:00Z", 3155760000000},
        {"9999-12-31T23:59:59Z", 253402300799000},
        {"1900-01-01T00:00:00Z", -2208988800000},
        {"1932-12-13T20:45:52Z", -1169176448000},  // the 32-bit limit itself
        {"0001-01-01T00:00:00Z", -62135596800000},
        {"2000-02-29T12:00:00Z", 951825600000},
    };
    fixtures::TempDir tmp("plist-dates");
    int n = 0;
    for (const Case& c : cases) {
        auto xml = describe_manifest_bytes(tmp / std::to_string(n++), xml_manifest("<date>" + c.xml + "</date>"));
        ASSERT_TRUE(xml) << c.xml << ": " << xml.error();
        EXPECT_EQ(xml->info.backup_date_ms, c.unix_ms) << c.xml;
        EXPECT_EQ(xml->info.device_name, "Ann");

        auto binary = describe_manifest_bytes(tmp / std::to_string(n++),
                                              binary_manifest(since_reference(static_cast<double>(c.unix_ms) / 1000)));
        ASSERT_TRUE(binary) << c.xml << ": " << binary.error();
        EXPECT_EQ(binary->info.backup_date_ms, c.unix_ms) << c.xml;
    }
    // A binary date keeps its milliseconds; the part below one is dropped
    // toward the earlier instant, before 1970 too.
    auto fraction = describe_manifest_bytes(tmp / "fraction", binary_manifest(since_reference(4102444800.2505)));
    ASSERT_TRUE(fraction) << fraction.error();
    EXPECT_EQ(fraction->info.backup_date_ms, 4102444800250);
    auto early = describe_manifest_bytes(tmp / "early", binary_manifest(since_reference(-2208988800.0005)));
    ASSERT_TRUE(early) << early.error();
    EXPECT_EQ(early->info.backup_date_ms, -2208988800001);
}

// A date that names no instant of the years 1 to 9999 reads as absent; the
// rest of the list, the device's name here, is read as usual.
TEST(PlistDates, DatesNoInstantCanBeAreAbsentAndTheListIsStillRead) {
    const std::string xml_cases[] = {
        "<date>hello</date>",                    // read as 1970 by the library
        "<date>2024-13-45T00:00:00Z</date>",     // read as another day
        "<date>2023-02-29T00:00:00Z</date>",     // no such day
        "<date>2024-06-10T24:00:00Z</date>",     // no such time
        "<date>2024-06-10</date>",               // no time
        "<date>2024-06-10T06:13:20.5Z</date>",   // the format writes whole seconds
        "<date>2024-06-10T06:13:20+01:00</date>",
        "<date> 2024-06-10T06:13:20Z</date>",
        "<date>0000-01-01T00:00:00Z</date>",     // the year before the first
        "<date>12345-01-01T00:00:00Z</date>",
        "<date>-0001-01-01T00:00:00Z</date>",
        "<date></date>",
        "<date/>",
        "<date kind=\"x>\" />",
        "<date >hello</date >",
    };
    const double binary_cases[] = {
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1e300,
        -1e300,
        std::numeric_limits<double>::max(),
        since_reference(253402300800.0),   // 10000-01-01, the first instant after the years
        since_reference(-62135596800.001), // just before the year 1
        since_reference(-62135596801.0),
    };
    fixtures::TempDir tmp("plist-dates");
    int n = 0;
    for (const std::string& element : xml_cases) {
        auto described = describe_manifest_bytes(tmp / std::to_string(n++), xml_manifest(element));
        ASSERT_TRUE(described) << element << ": " << described.error();
        EXPECT_EQ(described->info.backup_date_ms, std::nullopt) << element;
        EXPECT_EQ(described->info.device_name, "Ann") << element;
    }
    for (double seconds : binary_cases) {
        auto described = describe_manifest_bytes(tmp / std::to_string(n++), binary_manifest(seconds));
        ASSERT_TRUE(described) << seconds << ": " << described.error();
        EXPECT_EQ(described->info.backup_date_ms, std::nullopt) << seconds;
        EXPECT_EQ(described->info.device_name, "Ann") << seconds;
    }

    // The last millisecond of the year 9999 and the first of the year 1 are
    // kept; so is a good date after an unreadable one.
    auto last = describe_manifest_bytes(tmp / "last", binary_manifest(since_reference(253402300799.999)));
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(last->info.backup_date_ms, 253402300799999);
    auto first = describe_manifest_bytes(tmp / "first", binary_manifest(since_reference(-62135596800.0)));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->info.backup_date_ms, -62135596800000);
    auto after = describe_manifest_bytes(
        tmp / "after", xml_manifest("<date>hello</date><key>Other</key><date/><key>Date</key>"
                                    "<date>2024-06-10T06:13:20Z</date>"));
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->info.backup_date_ms, 1718000000000);

    // A date element in a comment is no date; one nested anywhere is read
    // as absent; an element holding more than text is a malformed list.
    EXPECT_TRUE(describe_manifest_bytes(tmp / "comment", xml_manifest("<!-- <date>hello</date> --><string>x</string>")));
    auto nested = property_list::parse(as_bytes(xml_manifest("<array><dict><key>k</key><date>1</date></dict></array>")));
    ASSERT_TRUE(nested) << nested.error();
    plist_t inner = property_list::item(property_list::element(property_list::item(nested->get(), "Date"), 0), "k");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(property_list::date_ms(inner), std::nullopt);
    for (const char* element : {"<date>2024-06-10T06:13:20Z<!-- -->1</date>", "<date>2024-06-10T06:13:20Z<b/></date>",
                                "<date>2024-06-10T06:13:20Z</dates>"}) {
        EXPECT_TRUE(fails_with(describe_manifest_bytes(tmp / std::to_string(n++), xml_manifest(element)), Kind::Format,
                               "property list holds a malformed date"))
            << element;
    }
}

// A backup whose Manifest.plist has a date no instant can be is listed and
// opens, plain and encrypted, and its date is absent.
TEST(PlistDates, ABackupWithADateNoInstantCanBeIsListedAndOpens) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        fixtures::TempDir tmp("plist-date-backup");
        const auto password = encrypted ? std::optional<std::string>("pw") : std::nullopt;
        const auto sample = fixtures::write_sample_conversation(tmp / "Backups", password);
        fixtures::BackupBuilder(tmp / "Backups" / "good").write();
        // The builder writes the date as a binary float; it is replaced by one
        // far beyond the year 9999.
        const fs::path manifest = sample.backup / "Manifest.plist";
        std::string bytes = std::string(as_text(files::read_all(manifest).value()));
        const std::string written = float_bytes(since_reference(1718000000.0));
        const std::size_t at = bytes.find('\x33' + written);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 1, 8, float_bytes(1e300));
        write_file(manifest, bytes);

        auto listed = local_backups::scan(tmp / "Backups");
        ASSERT_TRUE(listed) << listed.error();
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ(listed->back().path, sample.backup);  // undated backups come last
        EXPECT_EQ(listed->back().info.backup_date_ms, std::nullopt);
        EXPECT_EQ(listed->back().info.device_name, "Test iPhone");

        auto session = Session::open(sample.backup, password, tmp / "work");
        ASSERT_TRUE(session) << session.error();
        EXPECT_EQ((*session)->device().backup_date_ms, std::nullopt);
        EXPECT_EQ((*session)->device().device_name, "Test iPhone");
        auto conversations = (*session)->conversations();
        ASSERT_TRUE(conversations) << conversations.error();
        EXPECT_EQ(conversations->size(), 1u);
    }
}

TEST(PropertyListSize, OversizedListsAreRefusedUnreadAndTheScanShowsTheOthers) {
    fixtures::TempDir tmp("plist-size");
    const fs::path root = tmp / "Backups";
    fixtures::BackupBuilder(root / "good").write();
    // Sparse: no disk and, refused before reading, no memory.
    fs::create_directories(root / "huge");
    {
        std::ofstream(root / "huge" / "Manifest.plist").put('<');
    }
    ASSERT_EQ(::truncate((root / "huge" / "Manifest.plist").c_str(), off_t{2} << 30), 0);
    // Just above the limit, and a list at the limit that is well formed.
    fs::create_directories(root / "above");
    const std::string padding(property_list::max_size, ' ');
    write_file(root / "above" / "Manifest.plist", xml_manifest("<date>2024-06-10T06:13:20Z</date>") + padding);
    fs::create_directories(root / "at");
    std::string at_limit = xml_manifest("<date>2024-06-10T06:13:20Z</date>");
    at_limit += std::string(property_list::max_size - at_limit.size(), ' ');
    write_file(root / "at" / "Manifest.plist", at_limit);

    for (const char* name : {"huge", "above"})
        EXPECT_TRUE(fails_with(local_backups::describe(root / name), Kind::Format, "Manifest.plist is larger than 16 MiB"))
            << name;
    auto listed = local_backups::scan(root);
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names;
    for (const auto& backup : *listed)
        names.push_back(backup.path.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"at", "good"}));

    // Bytes handed over directly (a file's archived record) are held to the same limit.
    const Bytes oversized(property_list::max_size + 1, ' ');
    EXPECT_TRUE(fails_with(property_list::parse(oversized), Kind::Format, "property list larger than 16 MiB"));
}

}  // namespace
