/* The core's C interface: the one boundary through which the application
 * reaches the core.
 *
 * Scalars pass directly, objects as handles, everything else (text, records,
 * sequences, enums, optional values) as a MessageCoreByteBuffer holding the
 * serialized value. Every synchronous entry reports how it ended in the
 * caller's MessageCoreCallStatus:
 *   0 success, 1 error (buffer: the serialized CoreError),
 *   2 unexpected failure (buffer: the message as UTF-8, possibly empty),
 *   3 cancelled (futures only).
 * Buffers are always allocated and freed by the core; a buffer passed into an
 * entry is consumed by it. A handle passed into an entry carries one
 * reference, which the core releases.
 */
#ifndef MESSAGE_CORE_H
#define MESSAGE_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MessageCoreByteBuffer {
    uint64_t capacity;
    uint64_t len;
    uint8_t* data;
} MessageCoreByteBuffer;

typedef struct MessageCoreByteSlice {
    int32_t len;
    const uint8_t* data;
} MessageCoreByteSlice;

typedef struct MessageCoreCallStatus {
    int8_t code;
    MessageCoreByteBuffer error_buf;
} MessageCoreCallStatus;

/* An interface object (BackupSession, CancelToken, ExportCancelToken); never 0. */
typedef void* MessageCoreHandle;

/* The future of one asynchronous device call; never 0. */
typedef void* MessageCoreFuture;

/* Called by the core with the data given to a poll and a poll code:
 * 0 ready (call the complete entry), 1 wake (poll again). It may be called
 * from any thread, also from inside the poll call itself. */
typedef void (*MessageCoreContinuation)(uint64_t data, int8_t poll_code);

/* The application's callback tables: free, clone, then the method. */
typedef struct MessageCoreVTableBackupObserver {
    void (*free)(uint64_t handle);
    uint64_t (*clone)(uint64_t handle);
    void (*on_progress)(uint64_t handle, MessageCoreByteBuffer progress, void* ret,
                        MessageCoreCallStatus* status);
} MessageCoreVTableBackupObserver;

typedef struct MessageCoreVTableExportObserver {
    void (*free)(uint64_t handle);
    uint64_t (*clone)(uint64_t handle);
    void (*on_progress)(uint64_t handle, MessageCoreByteBuffer phase, uint64_t done, uint64_t total,
                        void* ret, MessageCoreCallStatus* status);
} MessageCoreVTableExportObserver;

typedef struct MessageCoreVTableImagePreviewer {
    void (*free)(uint64_t handle);
    uint64_t (*clone)(uint64_t handle);
    void (*preview_jpeg)(uint64_t handle, MessageCoreByteBuffer path, uint32_t max_pixels,
                         MessageCoreByteBuffer* result, MessageCoreCallStatus* status);
} MessageCoreVTableImagePreviewer;

/* --- Contract --- */
uint32_t message_core_contract_version(void);

uint16_t message_core_checksum_func_backup_device(void);
uint16_t message_core_checksum_func_describe_backup(void);
uint16_t message_core_checksum_func_device_info(void);
uint16_t message_core_checksum_func_list_devices(void);
uint16_t message_core_checksum_func_pair_device(void);
uint16_t message_core_checksum_func_scan_backups(void);
uint16_t message_core_checksum_func_system_backup_root(void);
uint16_t message_core_checksum_method_backupobserver_on_progress(void);
uint16_t message_core_checksum_method_backupsession_attachment_available(void);
uint16_t message_core_checksum_method_backupsession_attachment_path(void);
uint16_t message_core_checksum_method_backupsession_conversations(void);
uint16_t message_core_checksum_method_backupsession_export_conversation(void);
uint16_t message_core_checksum_method_backupsession_messages(void);
uint16_t message_core_checksum_method_backupsession_summary(void);
uint16_t message_core_checksum_method_canceltoken_cancel(void);
uint16_t message_core_checksum_method_exportcanceltoken_cancel(void);
uint16_t message_core_checksum_method_exportobserver_on_progress(void);
uint16_t message_core_checksum_method_imagepreviewer_preview_jpeg(void);
uint16_t message_core_checksum_constructor_backupsession_open(void);
uint16_t message_core_checksum_constructor_canceltoken_new(void);
uint16_t message_core_checksum_constructor_exportcanceltoken_new(void);

/* --- Buffers --- */
MessageCoreByteBuffer message_core_buffer_from_bytes(MessageCoreByteSlice bytes,
                                                     MessageCoreCallStatus* status);
void message_core_buffer_free(MessageCoreByteBuffer buffer, MessageCoreCallStatus* status);

/* --- Callback tables: stored once, for the rest of the process --- */
void message_core_fn_init_callback_vtable_backupobserver(const MessageCoreVTableBackupObserver* table);
void message_core_fn_init_callback_vtable_exportobserver(const MessageCoreVTableExportObserver* table);
void message_core_fn_init_callback_vtable_imagepreviewer(const MessageCoreVTableImagePreviewer* table);

/* --- Functions --- */
MessageCoreByteBuffer message_core_fn_func_describe_backup(MessageCoreByteBuffer path,
                                                          MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_func_scan_backups(MessageCoreByteBuffer root,
                                                       MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_func_system_backup_root(MessageCoreCallStatus* status);

/* --- Beside the catalogue: entries outside the contract's checksums (like the
 * buffer entries), which a caller of this revision may use after its check --- */

/* The names of the time zones the export accepts (ExportOptions' time zone),
 * as a sequence of text in byte order; an empty sequence when the computer
 * has no time-zone database. Never a CoreError. */
MessageCoreByteBuffer message_core_time_zones(MessageCoreCallStatus* status);

/* --- Asynchronous device calls: each returns a future (see the entries below) --- */
MessageCoreFuture message_core_fn_func_backup_device(MessageCoreByteBuffer udid, MessageCoreByteBuffer root,
                                                    uint64_t observer, MessageCoreHandle cancel);
MessageCoreFuture message_core_fn_func_device_info(MessageCoreByteBuffer udid);
MessageCoreFuture message_core_fn_func_list_devices(void);
MessageCoreFuture message_core_fn_func_pair_device(MessageCoreByteBuffer udid);

/* --- Futures: poll until ready, complete once, then free (also after a failed
 * complete). Completing a future without an outcome (never finished, or
 * already taken) sets code 3. The _buffer entries serve list_devices,
 * device_info and backup_device; the _void ones pair_device. --- */
void message_core_future_poll_buffer(MessageCoreFuture future, MessageCoreContinuation continuation, uint64_t data);
void message_core_future_poll_void(MessageCoreFuture future, MessageCoreContinuation continuation, uint64_t data);
MessageCoreByteBuffer message_core_future_complete_buffer(MessageCoreFuture future, MessageCoreCallStatus* status);
void message_core_future_complete_void(MessageCoreFuture future, MessageCoreCallStatus* status);
void message_core_future_free_buffer(MessageCoreFuture future);
void message_core_future_free_void(MessageCoreFuture future);

/* --- BackupSession --- */
MessageCoreHandle message_core_fn_constructor_backupsession_open(MessageCoreByteBuffer path,
                                                                MessageCoreByteBuffer password,
                                                                MessageCoreByteBuffer work_root,
                                                                MessageCoreCallStatus* status);
MessageCoreHandle message_core_fn_clone_backupsession(MessageCoreHandle handle, MessageCoreCallStatus* status);
void message_core_fn_free_backupsession(MessageCoreHandle handle, MessageCoreCallStatus* status);
int8_t message_core_fn_method_backupsession_attachment_available(MessageCoreHandle self, int64_t attachment_id,
                                                                 MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_method_backupsession_attachment_path(MessageCoreHandle self,
                                                                          int64_t attachment_id,
                                                                          MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_method_backupsession_conversations(MessageCoreHandle self,
                                                                        MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_method_backupsession_export_conversation(
    MessageCoreHandle self, MessageCoreByteBuffer options, MessageCoreByteBuffer dest_dir,
    MessageCoreByteBuffer previewer, uint64_t observer, MessageCoreHandle cancel, MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_method_backupsession_messages(MessageCoreHandle self, int64_t conversation_id,
                                                                   uint32_t offset, uint32_t limit,
                                                                   MessageCoreCallStatus* status);
MessageCoreByteBuffer message_core_fn_method_backupsession_summary(MessageCoreHandle self,
                                                                  MessageCoreCallStatus* status);

/* --- CancelToken (device backups) --- */
MessageCoreHandle message_core_fn_constructor_canceltoken_new(MessageCoreCallStatus* status);
MessageCoreHandle message_core_fn_clone_canceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status);
void message_core_fn_free_canceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status);
void message_core_fn_method_canceltoken_cancel(MessageCoreHandle self, MessageCoreCallStatus* status);

/* --- ExportCancelToken --- */
MessageCoreHandle message_core_fn_constructor_exportcanceltoken_new(MessageCoreCallStatus* status);
MessageCoreHandle message_core_fn_clone_exportcanceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status);
void message_core_fn_free_exportcanceltoken(MessageCoreHandle handle, MessageCoreCallStatus* status);
void message_core_fn_method_exportcanceltoken_cancel(MessageCoreHandle self, MessageCoreCallStatus* status);

#ifdef __cplusplus
}
#endif

#endif /* MESSAGE_CORE_H */
