// A zone of the IANA time-zone database, looked up by name in the system's
// zone files, and its UTC offset at any instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "export/posix_tz.h"
#include "export/utc_offset.h"

namespace date {
class time_zone;
}

namespace export_ {

class TimeZone {
public:
    // Fails with `Format` "unknown time zone {name}" for a name that `names`
    // does not list (also when no zone files are installed).
    static Result<TimeZone> locate(const std::string& name);

    // Every name that `locate` accepts, in byte order: the zones and the
    // older names the database keeps for them. Empty when no zone files are
    // installed.
    static std::vector<std::string> names();

    // The name as it was looked up ("Asia/Calcutta" stays "Asia/Calcutta").
    const std::string& name() const { return name_; }

    // The offset in effect at the instant, with its abbreviation; daylight
    // saving time applies per instant. Instants after the zone file's last
    // listed transition follow the rule at the file's end.
    UtcOffset offset_at(std::int64_t unix_seconds) const;

private:
    TimeZone() = default;

    std::string name_;
    const date::time_zone* zone_ = nullptr;
    std::optional<std::int64_t> last_transition_;
    std::optional<PosixTzRule> tail_rule_;
};

}  // namespace export_
