/*
 * Fetches the zone names from the core as one serialized sequence of texts and decodes them.
 */
#include "core_client/time_zones.h"

#include "core_client/contract.h"
#include "core_client/status.h"
#include "core_client/wire.h"
#include "message_core.h"

namespace core_client {

std::vector<std::string> time_zones() {
    ensure_contract();
    CallStatus status;
    // Taken before the status is checked, so the buffer is released even when check() throws.
    const auto bytes = take_buffer(message_core_time_zones(status.get()));
    status.check();
    return wire::read_all(bytes, [](wire::Reader& r) {
        return wire::read_sequence<std::string>(r, [](wire::Reader& item) { return item.text(); });
    });
}

}  // namespace core_client
