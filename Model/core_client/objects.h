// The core's token objects held by the application: each wrapper owns one
// reference (see reference.h).
#pragma once

#include "core_client/reference.h"
#include "message_core.h"

namespace core_client {

// The cancel token of one device backup.
class CancelToken {
public:
    CancelToken();

    // Never blocks, never fails; twice is the same as once.
    void cancel();

    // A new reference for a call that consumes one.
    MessageCoreHandle lend() const { return reference_.lend(); }

private:
    Reference<message_core_fn_clone_canceltoken, message_core_fn_free_canceltoken> reference_;
};

// The cancel flag of one export run.
class ExportCancelToken {
public:
    ExportCancelToken();

    // Never blocks, never fails; twice is the same as once.
    void cancel();

    // A new reference for a call that consumes one.
    MessageCoreHandle lend() const { return reference_.lend(); }

private:
    Reference<message_core_fn_clone_exportcanceltoken, message_core_fn_free_exportcanceltoken> reference_;
};

}  // namespace core_client
