/*
 * Opens a backup in the core and runs its queries and exports as blocking calls on the caller's
 * thread. Each call on a session passes a freshly lent reference, which the core releases. Where
 * bytes come back, the buffer is taken over first, then the status is checked, and only then are
 * the bytes decoded, so a failed call throws before anything reads its result.
 */
#include "core_client/session.h"

#include <stdexcept>

#include "core_client/contract.h"
#include "core_client/status.h"
#include "core_client/wire.h"

namespace core_client {

BackupSession BackupSession::open(const std::string& path, const std::optional<std::string>& password,
                                  const std::string& workRoot) {
    // Comes before any buffer is made, so a throw here leaves nothing behind that the core was
    // meant to release.
    ensure_contract();
    auto path_buffer = to_buffer(path);
    auto work_buffer = to_buffer(workRoot);
    // The password's serialized form is written into room made for it at
    // once and wiped as soon as the core has its copy, which the core wipes
    // in turn. Made last, so that nothing can fail between making the core's
    // copy and handing it over.
    wire::Writer optional_password;
    // The destructor wipes on every way out, a throw from status.check() included. The guard is
    // declared after the writer, so it is destroyed first and the writer's memory still exists
    // when it is wiped.
    struct WipeOnExit {
        wire::Writer& writer;
        ~WipeOnExit() { writer.wipe(); }
    } wipe{optional_password};
    // One byte for the tag, four ahead of the text, then the text: a password of 8 bytes needs 13.
    // Growing later could move the bytes and leave the old block unwiped.
    optional_password.reserve(1 + 4 + (password ? password->size() : 0));
    optional_password.tag(password.has_value());
    if (password) optional_password.text(*password);
    auto password_buffer = to_buffer(optional_password.data());
    CallStatus status;
    auto handle = message_core_fn_constructor_backupsession_open(path_buffer, password_buffer, work_buffer, status.get());
    // Must come before the handle is wrapped, so that a failed open creates no session that would
    // release it.
    status.check();
    return BackupSession(handle);
}

SessionSummary BackupSession::summary() const {
    CallStatus status;
    // The buffer is taken over before the check, because the check may throw and would then skip
    // it.
    const auto bytes = take_buffer(message_core_fn_method_backupsession_summary(lend(), status.get()));
    status.check();
    return wire::read_all(bytes, wire::read_session_summary);
}

std::vector<Conversation> BackupSession::conversations() const {
    CallStatus status;
    const auto bytes = take_buffer(message_core_fn_method_backupsession_conversations(lend(), status.get()));
    status.check();
    return wire::read_all(bytes, [](wire::Reader& r) { return wire::read_sequence<Conversation>(r, wire::read_conversation); });
}

// With offset 100 and limit 50 this asks for the 101st to the 150th message, counted from the
// newest.
std::vector<Message> BackupSession::messages(std::int64_t conversationId, std::uint32_t offset,
                                             std::uint32_t limit) const {
    CallStatus status;
    const auto bytes = take_buffer(
        message_core_fn_method_backupsession_messages(lend(), conversationId, offset, limit, status.get()));
    status.check();
    return wire::read_all(bytes, [](wire::Reader& r) { return wire::read_sequence<Message>(r, wire::read_message); });
}

std::string BackupSession::attachment_path(std::int64_t attachmentId) const {
    CallStatus status;
    const auto bytes = take_buffer(message_core_fn_method_backupsession_attachment_path(lend(), attachmentId, status.get()));
    status.check();
    // The buffer holds the path's characters themselves and not a serialized record, so no wire
    // reader is involved.
    return wire::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool BackupSession::attachment_available(std::int64_t attachmentId) const {
    CallStatus status;
    const auto available = message_core_fn_method_backupsession_attachment_available(lend(), attachmentId, status.get());
    status.check();
    // The core answers with a number, and only 1 counts as true.
    return available == 1;
}

ExportSummary BackupSession::export_conversation(const ExportOptions& options, const std::string& destDir,
                                                 std::shared_ptr<ImagePreviewer> previewer,
                                                 std::shared_ptr<ExportObserver> observer,
                                                 const ExportCancelToken& cancel) const {
    // Refused before any reference is lent or any buffer made.
    if (!observer) throw std::invalid_argument("an export needs an observer");
    // What can refuse (a moved-from session or token) is taken first; the
    // callback handles last, so that a handle is never entered without
    // reaching the core, which gives each one back.
    auto self = lend();
    auto token = cancel.lend();
    wire::Writer serialized_options;
    wire::write(serialized_options, options);
    auto options_buffer = to_buffer(serialized_options.data());
    auto dest_buffer = to_buffer(destDir);
    wire::Writer optional_previewer;
    // The tag says whether a handle follows. Without a previewer the tag is all that is sent, and
    // nothing is entered in the table. It is written before the next line moves the pointer away.
    optional_previewer.tag(previewer != nullptr);
    if (previewer) optional_previewer.u64(image_previewers().insert(std::move(previewer)));
    auto previewer_buffer = to_buffer(optional_previewer.data());
    // Passed as a bare handle without a tag, since the check at the top rules out a missing
    // observer.
    const auto observer_handle = export_observers().insert(std::move(observer));
    CallStatus status;
    const auto bytes = take_buffer(message_core_fn_method_backupsession_export_conversation(
        self, options_buffer, dest_buffer, previewer_buffer, observer_handle, token, status.get()));
    // A cancelled export leaves here as an exception, so no summary is read for it.
    status.check();
    return wire::read_all(bytes, wire::read_export_summary);
}

}  // namespace core_client
