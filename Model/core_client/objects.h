// The core's objects held by the application: each wrapper owns one
// reference. Copying adds a reference, destruction releases it; every call
// that passes the object lends the core a reference of its own.
#pragma once

#include "message_core.h"

namespace core_client {

// The cancel token of one device backup.
class CancelToken {
public:
    CancelToken();
    CancelToken(const CancelToken& other);
    CancelToken& operator=(const CancelToken& other);
    CancelToken(CancelToken&& other) noexcept;
    CancelToken& operator=(CancelToken&& other) noexcept;
    ~CancelToken();

    // Never blocks, never fails; twice is the same as once.
    void cancel();

    // A new reference for a call that consumes one.
    MessageCoreHandle lend() const;

private:
    MessageCoreHandle handle_ = nullptr;
};

// The cancel flag of one export run.
class ExportCancelToken {
public:
    ExportCancelToken();
    ExportCancelToken(const ExportCancelToken& other);
    ExportCancelToken& operator=(const ExportCancelToken& other);
    ExportCancelToken(ExportCancelToken&& other) noexcept;
    ExportCancelToken& operator=(ExportCancelToken&& other) noexcept;
    ~ExportCancelToken();

    // Never blocks, never fails; twice is the same as once.
    void cancel();

    // A new reference for a call that consumes one.
    MessageCoreHandle lend() const;

private:
    MessageCoreHandle handle_ = nullptr;
};

}  // namespace core_client
