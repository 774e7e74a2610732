/*
 * Holds one process-wide slot per callback table and builds the proxies through which the core
 * calls the application. Registration fills a slot, and the lift functions check a handle, load
 * the slot and return a shared proxy, so a table must be registered before its interface is
 * lifted. A proxy method serializes its structured arguments, calls the table with a zeroed status
 * and passes that status to check_callback_status, which turns a nonzero code into
 * CallbackFailure. Dropping the last shared_ptr to a proxy runs the destructor, which hands the
 * handle back to the table.
 */
#include "callbacks.h"

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "buffer.h"
#include "wire.h"

namespace ffi {
namespace {

// Written once, before any call that could use them; read without locking.
std::atomic<const MessageCoreVTableBackupObserver*> backup_observer_table{nullptr};
std::atomic<const MessageCoreVTableExportObserver*> export_observer_table{nullptr};
std::atomic<const MessageCoreVTableImagePreviewer*> image_previewer_table{nullptr};

// Swaps from null, so the first table stays and a later registration is silently ignored. The
// release half publishes the table's contents to the acquire load in lift_proxy.
template <class Table>
void store_once(std::atomic<const Table*>& slot, const Table* table) {
    const Table* expected = nullptr;
    slot.compare_exchange_strong(expected, table, std::memory_order_acq_rel);
}

// The pointer argument is not read: its type alone selects the slot, which lets lift_proxy pass a
// typed null.
std::atomic<const MessageCoreVTableBackupObserver*>& slot_of(const MessageCoreVTableBackupObserver*) {
    return backup_observer_table;
}
std::atomic<const MessageCoreVTableExportObserver*>& slot_of(const MessageCoreVTableExportObserver*) {
    return export_observer_table;
}
std::atomic<const MessageCoreVTableImagePreviewer*>& slot_of(const MessageCoreVTableImagePreviewer*) {
    return image_previewer_table;
}

template <class Table> constexpr const char* interface_name = "";
template <> constexpr const char* interface_name<MessageCoreVTableBackupObserver> = "BackupObserver";
template <> constexpr const char* interface_name<MessageCoreVTableExportObserver> = "ExportObserver";
template <> constexpr const char* interface_name<MessageCoreVTableImagePreviewer> = "ImagePreviewer";

// Acts on the status a callback reported; frees its error buffer.
void check_callback_status(MessageCoreCallStatus& status) {
    const auto code = status.code;
    std::string text;
    // The text is copied out before the free below, because the exception needs it afterwards. A
    // buffer that fails the check is neither read nor freed, and the text then stays empty.
    if (status.error_buf.data && buffer_is_sound(status.error_buf))
        text.assign(reinterpret_cast<const char*>(status.error_buf.data), status.error_buf.len);
    if (buffer_is_sound(status.error_buf)) std::free(status.error_buf.data);
    // Cleared so that the caller's status no longer points at released memory.
    status.error_buf = {0, 0, nullptr};
    // Tested after the release, so an error buffer that arrives with a success code is still
    // freed.
    if (code == 0) return;
    // Code 1 gets a fixed message and drops the text; other nonzero codes, negative ones included,
    // quote it.
    if (code == 1) throw CallbackFailure("Callback interface method returned unexpected error");
    throw CallbackFailure(fmt::format("Callback interface failure: \"{}\"", text));
}

}  // namespace

void register_table(const MessageCoreVTableBackupObserver* table) { store_once(backup_observer_table, table); }
void register_table(const MessageCoreVTableExportObserver* table) { store_once(export_observer_table, table); }
void register_table(const MessageCoreVTableImagePreviewer* table) { store_once(image_previewer_table, table); }

template <class Table>
Proxy<Table>::~Proxy() {
    table_->free(handle_);
}

// Throws before a proxy exists in both refusals, so a refused handle does not reach the table's
// free slot. The handle is tested first: an even handle gives invalid_argument even when the table
// is missing too.
template <class Derived, class Table>
std::shared_ptr<Derived> lift_proxy(std::uint64_t handle) {
    if (handle == 0 || handle % 2 == 0)
        throw std::invalid_argument(fmt::format("callback handle {} refused: the application issues odd handles only", handle));
    const Table* table = slot_of(static_cast<const Table*>(nullptr)).load(std::memory_order_acquire);
    if (!table) throw std::logic_error(fmt::format("callback interface {} has no registered table", interface_name<Table>));
    // The proxies inherit a protected constructor, which make_shared cannot call; this local type
    // adds a public one.
    struct Made : Derived {
        Made(const Table* t, std::uint64_t h) : Derived(t, h) {}
    };
    return std::make_shared<Made>(table, handle);
}

std::shared_ptr<BackupObserver> lift_backup_observer(std::uint64_t handle) {
    return lift_proxy<BackupObserver, MessageCoreVTableBackupObserver>(handle);
}
std::shared_ptr<ExportObserver> lift_export_observer(std::uint64_t handle) {
    return lift_proxy<ExportObserver, MessageCoreVTableExportObserver>(handle);
}
std::shared_ptr<ImagePreviewer> lift_image_previewer(std::uint64_t handle) {
    return lift_proxy<ImagePreviewer, MessageCoreVTableImagePreviewer>(handle);
}

// The destructor template is defined in this source file, so these instantiations supply it to
// code that sees just the header. A new table type needs its own line here.
template class Proxy<MessageCoreVTableBackupObserver>;
template class Proxy<MessageCoreVTableExportObserver>;
template class Proxy<MessageCoreVTableImagePreviewer>;

void BackupObserver::on_progress(const BackupProgress& progress) {
    MessageCoreCallStatus status{0, {0, 0, nullptr}};
    // The serialized buffer passes to the callee, which releases it. The null sits where
    // preview_jpeg passes its result buffer, as this callback returns no value.
    table_->on_progress(handle_, make_buffer(wire::lower(progress)), nullptr, &status);
    check_callback_status(status);
}

void ExportObserver::on_progress(ExportPhase phase, std::uint64_t done, std::uint64_t total) {
    MessageCoreCallStatus status{0, {0, 0, nullptr}};
    table_->on_progress(handle_, make_buffer(wire::lower(phase)), done, total, nullptr, &status);
    check_callback_status(status);
}

std::optional<Bytes> ImagePreviewer::preview_jpeg(const std::string& path, std::uint32_t maxPixels) {
    MessageCoreCallStatus status{0, {0, 0, nullptr}};
    MessageCoreByteBuffer result{0, 0, nullptr};
    table_->preview_jpeg(handle_, make_buffer(wire::lower(path)), maxPixels, &result, &status);
    // Taken over before the status check, so the result is still released when that check throws.
    OwnedBuffer owned(result);  // the core releases what the callee wrote
    check_callback_status(status);
    // Checked before the bytes are read, so contradictory fields end as a CallbackFailure like
    // other callback errors.
    if (!buffer_is_sound(result)) throw CallbackFailure("Callback interface failure: \"result buffer refused\"");
    // Two layers: the outer one tells whether the bytes could be read, the inner optional whether
    // there is a picture. A lone tag byte 0 reads well and gives nullopt.
    auto value = wire::lift<std::optional<Bytes>>(owned.check());
    if (!value) throw CallbackFailure(fmt::format("Callback interface failure: \"{}\"", value.error()));
    return std::move(*value);
}

// Sets failure when the reader reports an error and leaves it untouched otherwise. The handle is
// returned in both cases, so callers must look at failure as well: a valid handle followed by a
// surplus byte can yield both.
std::optional<std::uint64_t> read_optional_handle(std::span<const std::uint8_t> bytes, std::string& failure) {
    wire::Reader r(bytes);
    auto handle = wire::read<std::optional<std::uint64_t>>(r);
    r.finish();
    if (!r.ok()) failure = r.failure();
    return handle;
}

}  // namespace ffi
