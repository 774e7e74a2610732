// The time zones the core's export accepts. The export sheet lists exactly
// these, so that no zone it offers is one the export refuses. A synchronous
// call that touches no session and takes no lock.
#pragma once

#include <string>
#include <vector>

namespace core_client {

// Their names in byte order; empty when the computer has no time-zone
// database. Never a CoreError.
std::vector<std::string> time_zones();

}  // namespace core_client
