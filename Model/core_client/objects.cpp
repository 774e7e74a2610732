/*
 * Creates the core's two kinds of cancel token and cancels them, turning a failed status into an
 * exception.
 */
#include "core_client/objects.h"

#include "core_client/contract.h"
#include "core_client/status.h"

namespace core_client {
namespace {

// The status is checked before the handle is returned, so a failed constructor throws and no
// Reference ever takes over its handle.
template <class Entry>
MessageCoreHandle construct(Entry constructor) {
    ensure_contract();
    CallStatus status;
    auto handle = constructor(status.get());
    status.check();
    return handle;
}

// `self` must be a freshly lent reference, since the core releases it.
template <class Entry>
void call(Entry method, MessageCoreHandle self) {
    CallStatus status;
    method(self, status.get());
    status.check();
}

}  // namespace

CancelToken::CancelToken() : reference_(construct(message_core_fn_constructor_canceltoken_new)) {}

void CancelToken::cancel() { call(message_core_fn_method_canceltoken_cancel, lend()); }

ExportCancelToken::ExportCancelToken() : reference_(construct(message_core_fn_constructor_exportcanceltoken_new)) {}

void ExportCancelToken::cancel() { call(message_core_fn_method_exportcanceltoken_cancel, lend()); }

}  // namespace core_client
