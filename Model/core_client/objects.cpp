#include "core_client/objects.h"

#include <utility>

#include "core_client/contract.h"
#include "core_client/status.h"

namespace core_client {

ExportCancelToken::ExportCancelToken() {
    ensure_contract();
    CallStatus status;
    handle_ = message_core_fn_constructor_exportcanceltoken_new(status.get());
    status.check();
}

ExportCancelToken::ExportCancelToken(const ExportCancelToken& other) : handle_(other.lend()) {}

ExportCancelToken& ExportCancelToken::operator=(const ExportCancelToken& other) {
    if (this != &other) {
        ExportCancelToken copy(other);
        std::swap(handle_, copy.handle_);
    }
    return *this;
}

ExportCancelToken::ExportCancelToken(ExportCancelToken&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

ExportCancelToken& ExportCancelToken::operator=(ExportCancelToken&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

ExportCancelToken::~ExportCancelToken() {
    if (!handle_) return;
    CallStatus status;
    message_core_fn_free_exportcanceltoken(handle_, status.get());
}

void ExportCancelToken::cancel() {
    CallStatus status;
    message_core_fn_method_exportcanceltoken_cancel(lend(), status.get());
    status.check();
}

MessageCoreHandle ExportCancelToken::lend() const {
    if (!handle_) throw InternalError("a moved-from export cancel token");
    CallStatus status;
    auto handle = message_core_fn_clone_exportcanceltoken(handle_, status.get());
    status.check();
    return handle;
}

CancelToken::CancelToken() {
    ensure_contract();
    CallStatus status;
    handle_ = message_core_fn_constructor_canceltoken_new(status.get());
    status.check();
}

CancelToken::CancelToken(const CancelToken& other) : handle_(other.lend()) {}

CancelToken& CancelToken::operator=(const CancelToken& other) {
    if (this != &other) {
        CancelToken copy(other);
        std::swap(handle_, copy.handle_);
    }
    return *this;
}

CancelToken::CancelToken(CancelToken&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

CancelToken& CancelToken::operator=(CancelToken&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
}

CancelToken::~CancelToken() {
    if (!handle_) return;
    CallStatus status;
    message_core_fn_free_canceltoken(handle_, status.get());
}

void CancelToken::cancel() {
    CallStatus status;
    message_core_fn_method_canceltoken_cancel(lend(), status.get());
    status.check();
}

MessageCoreHandle CancelToken::lend() const {
    if (!handle_) throw InternalError("a moved-from cancel token");
    CallStatus status;
    auto handle = message_core_fn_clone_canceltoken(handle_, status.get());
    status.check();
    return handle;
}

}  // namespace core_client
