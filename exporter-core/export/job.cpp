/*
 * Turns an optional instant into text by placing it in the export's zone, then handing the result
 * to `format_time`.
 */
#include "export/job.h"

#include "export/time_format.h"

namespace export_ {

std::string Job::iso(std::optional<std::int64_t> unix_ms) const {
    if (!unix_ms)
        return {};
    return format_time("%Y-%m-%dT%H:%M:%S%.3f%:z", in_zone(*unix_ms, zone));
}

}  // namespace export_
