/*
 * Gives the core three tables of function pointers through which it frees, clones and calls
 * application objects. A call slot takes over its argument buffer, resolves the handle to an
 * object, decodes the argument and runs the object's method. An unknown handle or an exception
 * goes back to the core through the call status. The handle tables are shared between the code
 * that passes objects in and these slots.
 */
#include "core_client/callbacks.h"

#include <exception>
#include <string>

#include "core_client/status.h"
#include "core_client/wire.h"
#include "message_core.h"

namespace core_client {
namespace {

// Reports a failed callback to the core (code 2 and the text); the core ends
// the operation that called it.
void report_failure(MessageCoreCallStatus* status, std::string_view text) noexcept {
    status->code = 2;
    try {
        status->error_buf = to_buffer(text);
    } catch (...) {
        // The function is noexcept, so a failure to copy the text has to end here; the core then
        // gets code 2 with an empty buffer.
        status->error_buf = {0, 0, nullptr};
    }
}

// The returned shared_ptr keeps the object alive during the callback even if its handle is removed
// meanwhile. On null the status is already filled in, so the caller only has to return.
template <class T>
std::shared_ptr<T> look_up(HandleTable<T>& table, std::uint64_t handle, MessageCoreCallStatus* status) {
    auto object = table.find(handle);
    if (!object) report_failure(status, "unknown callback handle " + std::to_string(handle));
    return object;
}

template <class T>
std::uint64_t clone_handle(HandleTable<T>& table, std::uint64_t handle) {
    auto object = table.find(handle);
    // The clone slot has no status to report through, unlike the call slots, so an unknown handle
    // cannot be handed back as an error.
    if (!object) fatal("the core cloned an unknown callback handle " + std::to_string(handle));
    // The same object gets a second entry: cloning handle 1 may give 3, and removing either one
    // leaves the other valid.
    return table.insert(std::move(object));
}

// Runs a callback method, turning anything thrown into a code-2 report.
template <class Body>
void guarded(MessageCoreCallStatus* status, Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& failure) {
        report_failure(status, failure.what());
    } catch (...) {
        report_failure(status, "unknown failure in a callback");
    }
}

const MessageCoreVTableBackupObserver backup_observer_table = {
    [](std::uint64_t handle) { backup_observers().remove(handle); },
    [](std::uint64_t handle) { return clone_handle(backup_observers(), handle); },
    [](std::uint64_t handle, MessageCoreByteBuffer progress, void*, MessageCoreCallStatus* status) {
        guarded(status, [&] {
            // Taken before the lookup, so the buffer is taken over even when the handle turns out
            // to be unknown.
            const auto bytes = take_buffer(progress);
            if (auto observer = look_up(backup_observers(), handle, status))
                observer->on_progress(wire::read_all(bytes, wire::read_backup_progress));
        });
    },
};

const MessageCoreVTableExportObserver export_observer_table = {
    [](std::uint64_t handle) { export_observers().remove(handle); },
    [](std::uint64_t handle) { return clone_handle(export_observers(), handle); },
    [](std::uint64_t handle, MessageCoreByteBuffer phase, std::uint64_t done, std::uint64_t total, void*,
       MessageCoreCallStatus* status) {
        guarded(status, [&] {
            const auto bytes = take_buffer(phase);
            if (auto observer = look_up(export_observers(), handle, status))
                observer->on_progress(wire::read_all(bytes, wire::read_export_phase), done, total);
        });
    },
};

const MessageCoreVTableImagePreviewer image_previewer_table = {
    [](std::uint64_t handle) { image_previewers().remove(handle); },
    [](std::uint64_t handle) { return clone_handle(image_previewers(), handle); },
    [](std::uint64_t handle, MessageCoreByteBuffer path, std::uint32_t max_pixels, MessageCoreByteBuffer* result,
       MessageCoreCallStatus* status) {
        guarded(status, [&] {
            const auto bytes = take_buffer(path);
            auto previewer = look_up(image_previewers(), handle, status);
            if (!previewer) return;
            // The path arrives as bare text with no length in front, so the whole buffer is the
            // string and no wire::Reader is needed.
            auto jpeg = previewer->preview_jpeg(
                wire::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                max_pixels);
            wire::Writer w;
            // The optional result is a presence tag, followed by the JPEG bytes only when there is
            // a picture.
            w.tag(jpeg.has_value());
            if (jpeg) w.bytes(*jpeg);
            *result = to_buffer(w.data());
        });
    },
};

}  // namespace

HandleTable<BackupObserver>& backup_observers() {
    static HandleTable<BackupObserver> table;
    return table;
}
HandleTable<ExportObserver>& export_observers() {
    static HandleTable<ExportObserver> table;
    return table;
}
HandleTable<ImagePreviewer>& image_previewers() {
    static HandleTable<ImagePreviewer> table;
    return table;
}

// The core receives only pointers, so the tables are namespace-scope constants that outlive this
// call.
void register_callback_tables() {
    message_core_fn_init_callback_vtable_backupobserver(&backup_observer_table);
    message_core_fn_init_callback_vtable_exportobserver(&export_observer_table);
    message_core_fn_init_callback_vtable_imagepreviewer(&image_previewer_table);
}

}  // namespace core_client
