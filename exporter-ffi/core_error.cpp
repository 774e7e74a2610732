/*
 * Translates a core error into the case that the interface reports, carrying the error's text
 * along only for some kinds.
 */
#include "base/error.h"
#include "records.h"

namespace ffi {

CoreError CoreError::from(const error::Error& error) {
    using error::Kind;
    switch (error.kind()) {
    case Kind::NoDevice: return {Case::NoDevice, {}};
    case Kind::NotPaired: return {Case::NotPaired, {}};
    case Kind::DeviceLocked: return {Case::DeviceLocked, {}};
    case Kind::PairingDenied: return {Case::PairingDenied, {}};
    case Kind::PasswordRequired: return {Case::PasswordRequired, {}};
    case Kind::WrongPassword: return {Case::WrongPassword, {}};
    case Kind::PermissionDenied: return {Case::PermissionDenied, error.text()};
    case Kind::NotFound: return {Case::NotFound, error.text()};
    case Kind::DiskFull: return {Case::DiskFull, {}};
    case Kind::Cancelled: return {Case::Cancelled, {}};
    // These four share Case::Other and are described by display() instead of text(). With no
    // default label, compilers can warn when a new Kind is not handled.
    case Kind::Device:
    case Kind::Format:
    case Kind::Database:
    case Kind::Io: break;
    }
    return {Case::Other, error.display()};
}

}  // namespace ffi
