/*
 * Wraps three synchronous core calls. Each one checks the contract, passes its path as a buffer,
 * takes the returned bytes and decodes them into records or optional text once the status has
 * passed.
 */
#include "core_client/backups.h"

#include "core_client/contract.h"
#include "core_client/status.h"
#include "core_client/wire.h"
#include "message_core.h"

namespace core_client {

std::vector<LocalBackup> scan_backups(const std::string& root) {
    ensure_contract();
    auto root_buffer = to_buffer(root);
    CallStatus status;
    // The returned buffer is taken before check(), which may throw, so a failed call does not
    // leave it behind.
    const auto bytes = take_buffer(message_core_fn_func_scan_backups(root_buffer, status.get()));
    status.check();
    return wire::read_all(bytes, [](wire::Reader& r) { return wire::read_sequence<LocalBackup>(r, wire::read_local_backup); });
}

LocalBackup describe_backup(const std::string& path) {
    ensure_contract();
    auto path_buffer = to_buffer(path);
    CallStatus status;
    const auto bytes = take_buffer(message_core_fn_func_describe_backup(path_buffer, status.get()));
    status.check();
    return wire::read_all(bytes, wire::read_local_backup);
}

std::optional<std::string> system_backup_root() {
    ensure_contract();
    CallStatus status;
    const auto bytes = take_buffer(message_core_fn_func_system_backup_root(status.get()));
    status.check();
    return wire::read_all(bytes, wire::read_optional_text);
}

}  // namespace core_client
