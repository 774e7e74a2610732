// How far a pass over a finished PDF's objects has come, for a caller that
// shows the progress of a long document.
#pragma once

#include <cstdint>
#include <functional>

namespace pdf {

// Objects passed of the file's object numbers. Called on the pass's own
// thread every `kObjectsPerReport` numbers, not for each object.
using ObjectProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
inline constexpr std::uint32_t kObjectsPerReport = 1024;

}  // namespace pdf
