// The interface's BackupSession: one opened backup behind a lock that an
// unexpected failure poisons. Destroying it destroys the Session, which
// removes the session's work folder.
#pragma once

#include <memory>

#include "poisoning_lock.h"
#include "store/session.h"

namespace ffi {

struct BackupSession {
    explicit BackupSession(std::unique_ptr<Session> session) : session(std::move(session)) {}
    PoisoningLock<std::unique_ptr<Session>> session;
};

}  // namespace ffi
