#include "export/time_zone.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include <date/tz.h>
#include <fmt/format.h>

namespace export_ {
namespace {

// Where the date library finds the system's zone files.
constexpr const char* zoneinfo_dir = "/usr/share/zoneinfo";
// Zone files are a few kilobytes; anything far larger is not one.
constexpr std::streamsize max_zone_file = 1 << 20;

// The date library keeps years in 16 bits; instants outside its years are
// looked up at its edge, where every zone's first or last entry holds anyway.
constexpr std::int64_t earliest_lookup = -1'096'193'779'200;  // -32767-01-01
constexpr std::int64_t latest_lookup = 971'890'876'799;       // 32767-12-31

// Some systems link the machine's own zone setting into the zone folder as
// "localtime": it names no zone of the database, and a document that gives
// its times "in localtime" would not say which.
bool names_a_zone(std::string_view name) { return name != "localtime"; }

std::optional<TzifTail> load_tail(const std::string& zone_name) {
    // The name comes from the database's own list, never from the caller.
    std::ifstream in(std::string(zoneinfo_dir) + "/" + zone_name, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (static_cast<std::streamsize>(bytes.size()) > max_zone_file)
            return std::nullopt;
    }
    return read_tzif_tail(bytes);
}

}  // namespace

Result<TimeZone> TimeZone::locate(const std::string& name) {
    TimeZone zone;
    try {
        if (names_a_zone(name))
            zone.zone_ = date::locate_zone(name);
    } catch (const std::exception&) {
    }
    if (!zone.zone_)
        return fail(error::Error::format(fmt::format("unknown time zone {}", name)));
    zone.name_ = name;
    if (auto tail = load_tail(zone.zone_->name())) {
        zone.last_transition_ = tail->last_transition;
        zone.tail_rule_ = std::move(tail->rule);
    }
    return zone;
}

std::vector<std::string> TimeZone::names() {
    std::vector<std::string> names;
    try {
        for (const date::time_zone& zone : date::get_tzdb().zones)
            if (names_a_zone(zone.name()))
                names.push_back(zone.name());
    } catch (const std::exception&) {
        return {};
    }
    std::sort(names.begin(), names.end());
    return names;
}

UtcOffset TimeZone::offset_at(std::int64_t unix_seconds) const {
    const bool after_last = !last_transition_ || unix_seconds >= *last_transition_;
    if (tail_rule_ && tail_rule_->has_daylight_saving() && after_last)
        return tail_rule_->offset_at(unix_seconds);
    const std::int64_t clamped = std::clamp(unix_seconds, earliest_lookup, latest_lookup);
    const auto info = zone_->get_info(date::sys_seconds{std::chrono::seconds{clamped}});
    return {static_cast<std::int32_t>(info.offset.count()), info.abbrev};
}

}  // namespace export_
