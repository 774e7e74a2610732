// One reference to an object of the core, as a wrapper of the application
// holds it: copying adds a reference, destruction releases it, and each call
// that passes the object lends the core a reference of its own (which the
// core releases). A moved-from reference holds none.
#pragma once

#include <utility>

#include "core_client/records.h"
#include "core_client/status.h"
#include "message_core.h"

namespace core_client {

using CloneEntry = MessageCoreHandle (*)(MessageCoreHandle, MessageCoreCallStatus*);
using FreeEntry = void (*)(MessageCoreHandle, MessageCoreCallStatus*);

template <CloneEntry Clone, FreeEntry Free>
class Reference {
public:
    // Takes over the one reference that `handle` carries.
    explicit Reference(MessageCoreHandle handle) : handle_(handle) {}
    Reference(const Reference& other) : handle_(other.lend()) {}
    Reference& operator=(const Reference& other) {
        if (this != &other) {
            Reference copy(other);
            std::swap(handle_, copy.handle_);
        }
        return *this;
    }
    Reference(Reference&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Reference& operator=(Reference&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Reference() {
        if (!handle_) return;
        CallStatus status;
        Free(handle_, status.get());
    }

    // A new reference for a call that consumes one.
    MessageCoreHandle lend() const {
        if (!handle_) throw InternalError("a moved-from object of the core");
        CallStatus status;
        auto handle = Clone(handle_, status.get());
        status.check();
        return handle;
    }

private:
    MessageCoreHandle handle_;
};

}  // namespace core_client
