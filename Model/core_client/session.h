// One opened backup, as the application holds it. Each wrapper owns one
// reference (see reference.h); the session's work folder goes with the last
// reference anywhere.
//
// The core serializes the calls of one session: a long call (an export, the
// first extraction of an attachment) makes the others wait, so the
// application makes them on its pool threads, never on the main thread.
// After an unexpected failure during a call (InternalError) the session is
// unusable; open the backup again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_client/callbacks.h"
#include "core_client/objects.h"
#include "core_client/records.h"
#include "core_client/reference.h"
#include "message_core.h"

namespace core_client {

class BackupSession {
public:
    // Opens the backup at `path`, with its password when it is encrypted,
    // working in a folder of its own inside `workRoot`. CoreError
    // PasswordRequired or WrongPassword when the password does not open it.
    static BackupSession open(const std::string& path, const std::optional<std::string>& password,
                              const std::string& workRoot);

    // Never a CoreError.
    SessionSummary summary() const;
    std::vector<Conversation> conversations() const;
    // Newest first: `limit` messages after the newest `offset`.
    std::vector<Message> messages(std::int64_t conversationId, std::uint32_t offset, std::uint32_t limit) const;
    // The attachment's file, extracted into the session's folder on first use.
    std::string attachment_path(std::int64_t attachmentId) const;
    bool attachment_available(std::int64_t attachmentId) const;
    // Runs one export into `destDir`. The observer (required) and the
    // previewer (optional) are called on this thread while the session is
    // held; they must not call this session. A cancelled export ends with
    // CoreError Cancelled.
    ExportSummary export_conversation(const ExportOptions& options, const std::string& destDir,
                                      std::shared_ptr<ImagePreviewer> previewer,
                                      std::shared_ptr<ExportObserver> observer,
                                      const ExportCancelToken& cancel) const;

    // A new reference for a call that consumes one.
    MessageCoreHandle lend() const { return reference_.lend(); }

private:
    explicit BackupSession(MessageCoreHandle handle) : reference_(handle) {}
    Reference<message_core_fn_clone_backupsession, message_core_fn_free_backupsession> reference_;
};

}  // namespace core_client
