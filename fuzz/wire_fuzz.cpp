// The core interface's wire reader: every value that a caller hands the core
// in a buffer, and the records the same reader lifts on the other side. The
// first byte picks the type; the rest is the buffer. A value that reads must
// write back to exactly the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records.h"
#include "wire.h"

namespace {

using namespace ffi;

template <class T>
void round_trip(std::span<const std::uint8_t> bytes) {
    auto value = wire::lift<T>(bytes);
    if (!value) return;
    const auto again = wire::lower(*value);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
}

using Lift = void (*)(std::span<const std::uint8_t>);

// The order is the seeds' first byte: append, never reorder.
constexpr Lift kTypes[] = {
    round_trip<ExportOptions>,
    round_trip<std::optional<std::string>>,
    round_trip<std::optional<Bytes>>,
    round_trip<std::optional<std::uint64_t>>,
    round_trip<CoreError>,
    round_trip<BackupProgress>,
    round_trip<ExportPhase>,
    round_trip<std::string>,
    round_trip<std::vector<LocalBackup>>,
    round_trip<LocalBackup>,
    round_trip<SessionSummary>,
    round_trip<std::vector<Conversation>>,
    round_trip<std::vector<Message>>,
    round_trip<ExportSummary>,
    round_trip<std::vector<ConnectedDevice>>,
    round_trip<DeviceInfo>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    kTypes[data[0] % std::size(kTypes)](std::span(data + 1, size - 1));
    return 0;
}
