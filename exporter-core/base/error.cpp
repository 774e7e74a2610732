/*
 * Turns failures from the system, property lists, SQLite and the device into one Error, a kind
 * with optional text, and words it for the user. System failures pass through IoError first, which
 * sorts the errno into a few kinds and keeps its message; from_io_error then picks the matching
 * Error. The other sources map straight to a kind, except a property list failure that wraps an
 * I/O error, which takes the system path.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace error {

// Text given with a kind that doesn't carry any is dropped here, so display() only has to append
// it for the kinds listed in carries_text().
Error::Error(Kind kind, std::string text) : kind_(kind), text_(carries_text(kind) ? std::move(text) : std::string{}) {}

bool carries_text(Kind kind) {
    switch (kind) {
    case Kind::PermissionDenied:
    case Kind::NotFound:
    case Kind::Device:
    case Kind::Format:
    case Kind::Database:
    case Kind::Io:
        return true;
    // A kind added later lands here and loses its text until it is listed above.
    default:
        return false;
    }
}

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::NoDevice: return "NoDevice";
    case Kind::NotPaired: return "NotPaired";
    case Kind::DeviceLocked: return "DeviceLocked";
    case Kind::PairingDenied: return "PairingDenied";
    case Kind::PasswordRequired: return "PasswordRequired";
    case Kind::WrongPassword: return "WrongPassword";
    case Kind::PermissionDenied: return "PermissionDenied";
    case Kind::NotFound: return "NotFound";
    case Kind::DiskFull: return "DiskFull";
    case Kind::Cancelled: return "Cancelled";
    case Kind::Device: return "Device";
    case Kind::Format: return "Format";
    case Kind::Database: return "Database";
    case Kind::Io: return "Io";
    }
    // Reached only by a value outside the cases above; the switch has no default, so compilers can
    // warn about a kind left out.
    return "?";
}

std::string Error::display() const {
    switch (kind_) {
    case Kind::NoDevice: return "No iPhone is connected";
    case Kind::NotPaired: return "This Mac isn't trusted by the iPhone yet";
    case Kind::DeviceLocked: return "The iPhone is locked \u2014 unlock it and keep it unlocked";
    case Kind::PairingDenied: return "The iPhone declined the trust request";
    case Kind::PasswordRequired: return "This backup is encrypted and needs its password";
    case Kind::WrongPassword: return "The backup password is incorrect";
    case Kind::PermissionDenied: return "Permission denied: " + text_;
    case Kind::NotFound: return "Not found: " + text_;
    case Kind::DiskFull: return "Not enough disk space for the backup";
    case Kind::Cancelled: return "Cancelled";
    case Kind::Device: return "Device error: " + text_;
    case Kind::Format: return "Unexpected backup format: " + text_;
    case Kind::Database: return "Database error: " + text_;
    case Kind::Io: return "I/O error: " + text_;
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << kind_name(error.kind()) << "(" << error.display() << ")";
}

namespace {

IoKind classify_errno(int err) {
    switch (err) {
    case ENOENT: return IoKind::NotFound;
    case EPERM:
    case EACCES: return IoKind::PermissionDenied;
    case ENOSPC: return IoKind::StorageFull;
    default: return IoKind::Other;
    }
}

std::string describe_errno(int err) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not be `buffer`.
    const char* message = strerror_r(err, buffer, sizeof buffer);
    // ENOENT, for instance, reads "No such file or directory (os error 2)" in the C locale, and
    // display() puts "Not found: " before it.
    return fmt::format("{} (os error {})", message, err);
}

}  // namespace

IoError IoError::from_errno(int err) { return {classify_errno(err), describe_errno(err)}; }

IoError IoError::from_error_code(const std::error_code& code) {
    // On POSIX systems the values of both categories are errno numbers, so they can be classified;
    // another category's number could mean anything, so only its message is kept.
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return from_errno(code.value());
    return {IoKind::Other, code.message()};
}

Error from_io_error(IoError io) {
    switch (io.kind) {
    case IoKind::NotFound: return Error::not_found(std::move(io.text));
    case IoKind::PermissionDenied: return Error::permission_denied(std::move(io.text));
    // The message is dropped, since a full disk has a fixed sentence in display().
    case IoKind::StorageFull: return Error::disk_full();
    case IoKind::Other: break;
    }
    return Error::io(std::move(io.text));
}

Error from_errno(int err) { return from_io_error(IoError::from_errno(err)); }

Error from_error_code(const std::error_code& code) { return from_io_error(IoError::from_error_code(code)); }

Error from_plist_error(PlistError plist) {
    // Unwrapping the I/O error keeps its cause: a missing file stays NotFound instead of becoming
    // a Format error.
    if (plist.io)
        return from_io_error(std::move(*plist.io));
    return Error::format(std::move(plist.description));
}

Error from_sqlite_error(SqliteError sqlite) { return Error::database(std::move(sqlite.message)); }

Error from_device_error(DeviceError device) {
    switch (device.kind) {
    case DeviceErrorKind::InvalidHostID:
    // An unanswered trust dialog counts as not paired yet, apart from a refusal, which gives
    // PairingDenied.
    case DeviceErrorKind::PairingDialogResponsePending: return Error::not_paired();
    case DeviceErrorKind::UserDeniedPairing: return Error::pairing_denied();
    case DeviceErrorKind::PasswordProtected: return Error::device_locked();
    case DeviceErrorKind::NoService:
    case DeviceErrorKind::Other: break;
    }
    return Error::device(std::move(device.description));
}

Error from_mb_error(std::int64_t code, std::optional<std::string> message) {
    // Code 208 is reported as a locked phone and its message is ignored. Other codes keep their
    // number in the text: 105 without a message gives "backup failed (105): unknown error".
    if (code == 208)
        return Error::device_locked();
    return Error::device(fmt::format("backup failed ({}): {}", code, message ? *message : std::string("unknown error")));
}

}  // namespace error
