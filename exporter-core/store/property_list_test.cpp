#include "store/property_list.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/temp_dir.h"
#include "store/local_backups.h"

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

// A binary Manifest.plist whose "Date" holds `seconds` since 2001 as the
// format stores it: the library writes a date as the marker 0x33 and a
// big-endian 64-bit float, here that of a placeholder which is then replaced.
std::string binary_manifest(double seconds) {
    constexpr double placeholder = 123456789;
    auto float_bytes = [](double value) {
        std::string bytes;
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += static_cast<char>((bits >> shift) & 0xFF);
        return bytes;
    };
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

TEST(PlistDates, DatesNoInstantCanBeAreRefusedAsMalformed) {
    const std::string xml_cases[] = {
        "<date>hello</date>",                    // read as 1970 by the library
        "<date>2024-13-45T00:00:00Z</date>",     // read as another day
        "<date>2023-02-29T00:00:00Z</date>",     // no such day
        "<date>2024-06-10T24:00:00Z</date>",     // no such time
        "<date>2024-06-10</date>",               // no time
        "<date>2024-06-10T06:13:20.5Z</date>",   // the format writes whole seconds
        "<date>2024-06-10T06:13:20+01:00</date>",
        "<date> 2024-06-10T06:13:20Z</date>",
        "<date>0000-01-01T00:00:00Z</date>",
        "<date>12345-01-01T00:00:00Z</date>",
        "<date></date>",
        "<date/>",
        "<date>2024-06-10T06:13:20Z<!-- -->1</date>",
    };
    const double binary_cases[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1e300,
        since_reference(253402300800.0),   // 10000-01-01
        since_reference(-62135596801.0),   // before the year 1
    };
    fixtures::TempDir tmp("plist-dates");
    int n = 0;
    for (const std::string& element : xml_cases) {
        auto described = describe_manifest_bytes(tmp / std::to_string(n++), xml_manifest(element));
        EXPECT_TRUE(fails_with(described, Kind::Format, "property list holds a malformed date")) << element;
    }
    for (double seconds : binary_cases) {
        auto described = describe_manifest_bytes(tmp / std::to_string(n++), binary_manifest(seconds));
        EXPECT_TRUE(fails_with(described, Kind::Format, "property list holds a malformed date")) << seconds;
    }
    // A date element in a comment is no date; one nested anywhere is checked.
    EXPECT_TRUE(describe_manifest_bytes(tmp / "comment", xml_manifest("<!-- <date>hello</date> --><string>x</string>")));
    EXPECT_TRUE(fails_with(describe_manifest_bytes(tmp / "nested", xml_manifest("<array><dict><key>k</key>"
                                                                                  "<date>1</date></dict></array>")),
                           Kind::Format));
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
