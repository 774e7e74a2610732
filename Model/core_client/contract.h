// The contract between the application and the core it runs with: the
// interface version and one checksum per operation. Checked once, before the
// first call into the core; a core built from another revision stops the
// process before any other call is made.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace core_client {

struct Contract {
    std::uint32_t version = 0;
    // In checking order: the seven functions, the eleven methods and callback
    // methods, the three constructors.
    std::array<std::uint16_t, 21> checksums{};
};

// The contract this application was built for.
const Contract& expected_contract();

// The operation names in checking order, for messages.
extern const std::array<std::string_view, 21> operation_names;

// Runs the check on the first call (then registers the three callback tables
// in the order BackupObserver, ExportObserver, ImagePreviewer) and remembers
// the outcome; a broken contract stops the process. Every call into the core
// made by this library goes through it first.
void ensure_contract();

namespace testing {
// Makes the check expect another contract: a caller built from another
// revision. Only before the first call into the core.
void expect_contract(const Contract& contract);
}  // namespace testing

}  // namespace core_client
