// The exported entries: each lifts its arguments, runs its operation in the
// entry frame and lowers the result. Every entry is noexcept.
#include <cstdlib>
#include <cstring>

#include "backup_session.h"
#include "base/result.h"
#include "buffer.h"
#include "callbacks.h"
#include "catalogue.h"
#include "conversions.h"
#include "export/time_zone.h"
#include "frame.h"
#include "message_core.h"
#include "objects.h"
#include "secret_argument.h"
#include "store/local_backups.h"

// C linkage keeps the entry names unmangled, and default visibility exports them even from a
// library built with hidden symbols.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ffi;
namespace cat = ffi::catalogue;

// --- Contract ---

QV_EXPORT uint32_t message_core_contract_version(void) { return cat::contract_version; }

// Defines a function that returns the checksum of one catalogue operation. The constexpr variable
// forces the value to be computed while compiling, so an operation whose checksum cannot be
// computed then fails the build. QV_CHECKSUM(func_pair_device, pair_device), for example, defines
// message_core_checksum_func_pair_device.
#define QV_CHECKSUM(entry, op)                                               \
    QV_EXPORT uint16_t message_core_checksum_##entry(void) {                 \
        static constexpr std::uint16_t value = cat::checksum<cat::op>();     \
        return value;                                                        \
    }
// The list also covers the device operations, whose entries stand in device_entries.cpp. The first
// argument must match the entry's name and the second the catalogue's.
QV_CHECKSUM(func_backup_device, backup_device)
QV_CHECKSUM(func_describe_backup, describe_backup)
QV_CHECKSUM(func_device_info, device_info)
QV_CHECKSUM(func_list_devices, list_devices)
QV_CHECKSUM(func_pair_device, pair_device)
QV_CHECKSUM(func_scan_backups, scan_backups)
QV_CHECKSUM(func_system_backup_root, system_backup_root)
QV_CHECKSUM(method_backupobserver_on_progress, backupobserver_on_progress)
QV_CHECKSUM(method_backupsession_attachment_available, backupsession_attachment_available)
QV_CHECKSUM(method_backupsession_attachment_path, backupsession_attachment_path)
QV_CHECKSUM(method_backupsession_conversations, backupsession_conversations)
QV_CHECKSUM(method_backupsession_export_conversation, backupsession_export_conversation)
QV_CHECKSUM(method_backupsession_messages, backupsession_messages)
QV_CHECKSUM(method_backupsession_summary, backupsession_summary)
QV_CHECKSUM(method_canceltoken_cancel, canceltoken_cancel)
QV_CHECKSUM(method_exportcanceltoken_cancel, exportcanceltoken_cancel)
QV_CHECKSUM(method_exportobserver_on_progress, exportobserver_on_progress)
QV_CHECKSUM(method_imagepreviewer_preview_jpeg, imagepreviewer_preview_jpeg)
QV_CHECKSUM(constructor_backupsession_open, backupsession_open)
QV_CHECKSUM(constructor_canceltoken_new, canceltoken_new)
QV_CHECKSUM(constructor_exportcanceltoken_new, exportcanceltoken_new)
#undef QV_CHECKSUM

// Each operation entry has exactly the prototype its catalogue entry lowers to.
#define QV_PROTOTYPE(entry, op) \
    static_assert(std::is_same_v<decltype(&message_core_fn_##entry), cat::Prototype<cat::op>>, #entry);
QV_PROTOTYPE(func_describe_backup, describe_backup)
QV_PROTOTYPE(func_scan_backups, scan_backups)
QV_PROTOTYPE(func_system_backup_root, system_backup_root)
QV_PROTOTYPE(constructor_backupsession_open, backupsession_open)
QV_PROTOTYPE(method_backupsession_summary, backupsession_summary)
QV_PROTOTYPE(method_backupsession_conversations, backupsession_conversations)
QV_PROTOTYPE(method_backupsession_messages, backupsession_messages)
QV_PROTOTYPE(method_backupsession_attachment_path, backupsession_attachment_path)
QV_PROTOTYPE(method_backupsession_attachment_available, backupsession_attachment_available)
QV_PROTOTYPE(constructor_canceltoken_new, canceltoken_new)
QV_PROTOTYPE(method_canceltoken_cancel, canceltoken_cancel)
QV_PROTOTYPE(constructor_exportcanceltoken_new, exportcanceltoken_new)
QV_PROTOTYPE(method_exportcanceltoken_cancel, exportcanceltoken_cancel)

// --- Buffers ---

QV_EXPORT MessageCoreByteBuffer message_core_buffer_from_bytes(MessageCoreByteSlice bytes,
                                                               MessageCoreCallStatus* status) {
    return run_entry(status, [&] {
        // The sign is tested before the cast below, which would turn a length of -1 into the
        // largest size_t. Null data is accepted only with a length of zero.
        if (bytes.len < 0) throw std::invalid_argument("negative byte slice length");
        if (bytes.len > 0 && !bytes.data) throw std::invalid_argument("null byte slice data");
        return make_buffer(std::span(bytes.data, static_cast<std::size_t>(bytes.len)));
    });
}

QV_EXPORT void message_core_buffer_free(MessageCoreByteBuffer buffer, MessageCoreCallStatus* status) {
    // The temporary takes the buffer over and releases it when the statement ends; check() makes a
    // buffer whose fields contradict each other an error of the call.
    run_entry(status, [&] { OwnedBuffer(buffer).check(); });
}

// --- Callback tables ---

QV_EXPORT void message_core_fn_init_callback_vtable_backupobserver(const MessageCoreVTableBackupObserver* table) {
    // The type of the table pointer selects which callback interface is registered. These three
    // entries take no status, so they have no way to report a failure to the caller.
    register_table(table);
}
QV_EXPORT void message_core_fn_init_callback_vtable_exportobserver(const MessageCoreVTableExportObserver* table) {
    register_table(table);
}
QV_EXPORT void message_core_fn_init_callback_vtable_imagepreviewer(const MessageCoreVTableImagePreviewer* table) {
    register_table(table);
}

// Lowers a value into a new buffer of its own.
template <class T>
static MessageCoreByteBuffer lowered(const T& value) {
    // The buffer belongs to whoever receives it, until it goes back through
    // message_core_buffer_free or is passed as an argument to an entry that takes it over.
    return make_buffer(wire::lower(value));
}

// A path passed in as text is used as its bytes, unchanged.
static std::filesystem::path path_argument(const OwnedBuffer& buffer) {
    // The bytes are copied into the string, so the path stays valid after the buffer is released.
    // Text that came from path_text may not lead back to its file: a name holding the byte FF went
    // out with U+FFFD in its place, and here that names a different path.
    const auto bytes = buffer.check();
    return std::filesystem::path(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// --- Functions without a session ---

QV_EXPORT MessageCoreByteBuffer message_core_fn_func_scan_backups(MessageCoreByteBuffer root,
                                                                 MessageCoreCallStatus* status) {
    // The buffer gets its owner before run_entry starts, so it is released on every way out,
    // failures included.
    OwnedBuffer root_arg(root);
    // The return type is spelled out because TRY returns an error early while the last line
    // returns a plain buffer; both have to become the same Result.
    return run_entry(status, [&]() -> Result<MessageCoreByteBuffer> {
        auto found = TRY(local_backups::scan(path_argument(root_arg)));
        std::vector<LocalBackup> backups;
        backups.reserve(found.size());
        for (auto& backup : found) backups.push_back(convert(std::move(backup)));
        return lowered(backups);
    });
}

QV_EXPORT MessageCoreByteBuffer message_core_fn_func_describe_backup(MessageCoreByteBuffer path,
                                                                    MessageCoreCallStatus* status) {
    OwnedBuffer path_arg(path);
    return run_entry(status, [&]() -> Result<MessageCoreByteBuffer> {
        // On failure TRY leaves the lambda before convert and lowered run, so no buffer is created
        // that somebody would have to free.
        return lowered(convert(TRY(local_backups::describe(path_argument(path_arg)))));
    });
}

QV_EXPORT MessageCoreByteBuffer message_core_fn_func_system_backup_root(MessageCoreCallStatus* status) {
    return run_entry(status, [] {
        // Having no default root is not an error: the empty optional is lowered too, and the
        // caller receives a buffer that says the value is absent.
        std::optional<std::string> root;
        if (auto path = local_backups::default_system_root()) root = path_text(*path);
        return lowered(root);
    });
}

// --- Beside the catalogue ---

QV_EXPORT MessageCoreByteBuffer message_core_time_zones(MessageCoreCallStatus* status) {
    // This entry has neither a checksum nor a prototype assertion above, so neither notices when
    // its signature or its result changes; callers have to be changed along with it.
    return run_entry(status, [] { return lowered(export_::TimeZone::names()); });
}

// --- BackupSession ---

QV_EXPORT MessageCoreHandle message_core_fn_constructor_backupsession_open(MessageCoreByteBuffer path,
                                                                          MessageCoreByteBuffer password,
                                                                          MessageCoreByteBuffer work_root,
                                                                          MessageCoreCallStatus* status) {
    // All three arguments get an owner before any of them is checked, so that a bad path does not
    // leave the password or the work root behind.
    OwnedBuffer path_arg(path), work_root_arg(work_root);
    SecretArgument password_arg(password);
    return run_entry(status, [&]() -> Result<MessageCoreHandle> {
        const auto backup_dir = path_argument(path_arg);
        // Bound by reference, so that no further copy of the password is made here.
        const auto& secret = password_arg.lift("password");
        auto session = TRY(Session::open(backup_dir, secret, path_argument(work_root_arg)));
        // into_handle passes the reference on to the caller, who gives it up again through
        // message_core_fn_free_backupsession or by passing the handle as self to a method.
        return Ref<BackupSession>::make(std::move(session)).into_handle();
    });
}

QV_EXPORT MessageCoreHandle message_core_fn_clone_backupsession(MessageCoreHandle handle,
                                                               MessageCoreCallStatus* status) {
    // The session's methods adopt the handle they get as self and so use up one reference. A
    // caller who wants to go on using the session clones the handle before each such call.
    return run_entry(status, [&] { return Ref<BackupSession>::clone(handle); });
}

QV_EXPORT void message_core_fn_free_backupsession(MessageCoreHandle handle, MessageCoreCallStatus* status) {
    // Adopting into a temporary is the whole release: its destructor drops the reference at the
    // end of the statement. A method running at the same time holds a reference of its own.
    run_entry(status, [&] { Ref<BackupSession>::adopt(handle); });
}

QV_EXPORT MessageCoreByteBuffer message_core_fn_method_backupsession_summary(MessageCoreHandle self,
                                                                            MessageCoreCallStatus* status) {
    return run_entry(status, [&] {
        auto session = Ref<BackupSession>::adopt(self);
        // The summary is put together under the lock and lowered after it is released. device is a
        // local value, so moving its strings out leaves the session's own data as it was.
        auto summary = session->session.with([](std::unique_ptr<Session>& s) {
            auto device = s->device();
            return SessionSummary{std::move(device.device_name), std::move(device.udid), std::move(device.serial),
                                  std::move(device.product_type), std::move(device.ios_version),
                                  device.backup_date_ms, s->encrypted(), s->contact_count()};
        });
        return lowered(summary);
    });
}

// Reads under the lock; converts after letting it go, so that a long list
// keeps nobody waiting.
template <class Read>
static Result<MessageCoreByteBuffer> read_and_convert(MessageCoreHandle self, Read read) {
    // The local reference keeps the session alive through both the read and the conversion, and it
    // is dropped as well when TRY returns early with an error.
    auto session = Ref<BackupSession>::adopt(self);
    auto records = TRY(session->session.with([&](std::unique_ptr<Session>& s) { return read(*s); }));
    // The element type is whatever the matching convert overload returns. decltype does not
    // evaluate its operand, so front() is not called and an empty list is fine.
    std::vector<decltype(convert(std::move(records.front())))> converted;
    converted.reserve(records.size());
    for (auto& record : records) converted.push_back(convert(std::move(record)));
    return lowered(converted);
}

QV_EXPORT MessageCoreByteBuffer message_core_fn_method_backupsession_conversations(MessageCoreHandle self,
                                                                                  MessageCoreCallStatus* status) {
    return run_entry(status, [&] { return read_and_convert(self, [](Session& s) { return s.conversations(); }); });
}

QV_EXPORT MessageCoreByteBuffer message_core_fn_method_backupsession_messages(MessageCoreHandle self,
                                                                             int64_t conversation_id, uint32_t offset,
                                                                             uint32_t limit,
                                                                             MessageCoreCallStatus* status) {
    return run_entry(status, [&] {
        // Capturing the page arguments by reference is enough, because the read has finished
        // before read_and_convert returns.
        return read_and_convert(self, [&](Session& s) { return s.messages(conversation_id, offset, limit); });
    });
}

QV_EXPORT MessageCoreByteBuffer message_core_fn_method_backupsession_attachment_path(MessageCoreHandle self,
                                                                                    int64_t attachment_id,
                                                                                    MessageCoreCallStatus* status) {
    return run_entry(status, [&]() -> Result<MessageCoreByteBuffer> {
        auto session = Ref<BackupSession>::adopt(self);
        // Unlike in read_and_convert, the conversion and lowering also run under the lock, but for
        // a single path. TRY leaves only this inner lambda; its Result then comes back through
        // with() and is returned to run_entry.
        return session->session.with([&](std::unique_ptr<Session>& s) -> Result<MessageCoreByteBuffer> {
            return lowered(path_text(TRY(s->attachment_file(attachment_id))));
        });
    });
}

QV_EXPORT int8_t message_core_fn_method_backupsession_attachment_available(MessageCoreHandle self,
                                                                           int64_t attachment_id,
                                                                           MessageCoreCallStatus* status) {
    return run_entry(status, [&]() -> Result<std::int8_t> {
        auto session = Ref<BackupSession>::adopt(self);
        // A failed lookup leaves through TRY as an error, so a successful call that returns 0
        // means that the lookup worked and the attachment is not available.
        const bool available = TRY(session->session.with(
            [&](std::unique_ptr<Session>& s) { return s->attachment_available(attachment_id); }));
        return available ? 1 : 0;
    });
}

// --- CancelToken ---

QV_EXPORT MessageCoreHandle message_core_fn_constructor_canceltoken_new(MessageCoreCallStatus* status) {
    // The caller receives the only reference. message_core_fn_func_backup_device adopts the token
    // it is given, so a caller who wants to cancel later must clone the handle before starting the
    // backup.
    return run_entry(status, [] { return Ref<CancelToken>::make().into_handle(); });
}
QV_EXPORT MessageCoreHandle message_core_fn_clone_canceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status) {
    return run_entry(status, [&] { return Ref<CancelToken>::clone(handle); });
}
QV_EXPORT void message_core_fn_free_canceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status) {
    run_entry(status, [&] { Ref<CancelToken>::adopt(handle); });
}
QV_EXPORT void message_core_fn_method_canceltoken_cancel(MessageCoreHandle self, MessageCoreCallStatus* status) {
    // The temporary reference lives until the end of the statement, so the token cannot go away
    // while cancel() runs. Afterwards the handle passed in is used up.
    run_entry(status, [&] { Ref<CancelToken>::adopt(self)->cancel(); });
}

// --- ExportCancelToken ---

QV_EXPORT MessageCoreHandle message_core_fn_constructor_exportcanceltoken_new(MessageCoreCallStatus* status) {
    // Handles of both token kinds have the same plain type, MessageCoreHandle, so the compiler
    // does not notice if one from here is passed to a canceltoken entry. The caller has to keep
    // them apart.
    return run_entry(status, [] { return Ref<ExportCancelToken>::make().into_handle(); });
}
QV_EXPORT MessageCoreHandle message_core_fn_clone_exportcanceltoken(MessageCoreHandle handle,
                                                                    MessageCoreCallStatus* status) {
    return run_entry(status, [&] { return Ref<ExportCancelToken>::clone(handle); });
}
QV_EXPORT void message_core_fn_free_exportcanceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status) {
    run_entry(status, [&] { Ref<ExportCancelToken>::adopt(handle); });
}
QV_EXPORT void message_core_fn_method_exportcanceltoken_cancel(MessageCoreHandle self, MessageCoreCallStatus* status) {
    // As with the other token, cancelling consumes the reference: the handle must not be freed
    // afterwards, and a second call needs a clone made beforehand.
    run_entry(status, [&] { Ref<ExportCancelToken>::adopt(self)->cancel(); });
}
