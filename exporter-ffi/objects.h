// Interface objects behind handles: one allocation holding an atomic
// reference count and the object. The handle is the allocation's address and
// is never 0. Every handle passed into an entry carries one reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "device/backup_cancel.h"
#include "message_core.h"

namespace ffi {

template <class T>
struct Counted {
    template <class... Args>
    explicit Counted(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::atomic<std::uint64_t> strong{1};
    T value;
};

// One reference to an object, released when dropped.
template <class T>
class Ref {
public:
    // Makes a new object with one reference.
    template <class... Args>
    static Ref make(Args&&... args) {
        return Ref(new Counted<T>(std::forward<Args>(args)...));
    }
    // Takes over the reference that a handle passed into an entry carries.
    static Ref adopt(MessageCoreHandle handle) {
        if (!handle) throw std::invalid_argument("null object handle");
        return Ref(static_cast<Counted<T>*>(handle));
    }
    // The same, or nothing for a null handle (which carries no reference).
    static std::optional<Ref> take(MessageCoreHandle handle) {
        if (!handle) return std::nullopt;
        return Ref(static_cast<Counted<T>*>(handle));
    }
    // Adds one reference to the object behind a handle and returns the handle.
    static MessageCoreHandle clone(MessageCoreHandle handle) {
        if (!handle) throw std::invalid_argument("null object handle");
        static_cast<Counted<T>*>(handle)->strong.fetch_add(1, std::memory_order_relaxed);
        return handle;
    }

    Ref(Ref&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            box_ = std::exchange(other.box_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    T& operator*() const { return box_->value; }
    T* operator->() const { return &box_->value; }

    // Hands the reference to the caller as a handle.
    MessageCoreHandle into_handle() && { return std::exchange(box_, nullptr); }

    void reset() {
        if (box_ && box_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box_;
        box_ = nullptr;
    }

private:
    explicit Ref(Counted<T>* box) : box_(box) {}
    Counted<T>* box_;
};

// The cancel token of one device backup: a copy of the shared token that the
// backup waits on.
struct CancelToken {
    device::CancelToken token;
    void cancel() const { token.cancel(); }
};

// The cancel flag of one export run; once set it stays set.
struct ExportCancelToken {
    std::atomic<bool> cancelled{false};
    void cancel() { cancelled.store(true, std::memory_order_relaxed); }
};

}  // namespace ffi
