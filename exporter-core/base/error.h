// The core's one error type and the conversions from the layers it calls.
//
// Every fallible operation of the store, the export and the device link
// returns `Result<T>`: its value or exactly one `error::Error`. Callers tell
// errors apart by `kind()`, never by parsing `display()`.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

namespace error {

// Declaration order matters: the first ten match the interface's CoreError.
enum class Kind : std::uint8_t {
    NoDevice,
    NotPaired,
    DeviceLocked,
    PairingDenied,
    PasswordRequired,
    WrongPassword,
    PermissionDenied,  // text
    NotFound,          // text
    DiskFull,
    Cancelled,
    Device,    // text
    Format,    // text
    Database,  // text
    Io,        // text
};

class Error {
public:
    explicit Error(Kind kind, std::string text = {});

    static Error no_device() { return Error(Kind::NoDevice); }
    static Error not_paired() { return Error(Kind::NotPaired); }
    static Error device_locked() { return Error(Kind::DeviceLocked); }
    static Error pairing_denied() { return Error(Kind::PairingDenied); }
    static Error password_required() { return Error(Kind::PasswordRequired); }
    static Error wrong_password() { return Error(Kind::WrongPassword); }
    static Error permission_denied(std::string text) { return Error(Kind::PermissionDenied, std::move(text)); }
    static Error not_found(std::string text) { return Error(Kind::NotFound, std::move(text)); }
    static Error disk_full() { return Error(Kind::DiskFull); }
    static Error cancelled() { return Error(Kind::Cancelled); }
    static Error device(std::string text) { return Error(Kind::Device, std::move(text)); }
    static Error format(std::string text) { return Error(Kind::Format, std::move(text)); }
    static Error database(std::string text) { return Error(Kind::Database, std::move(text)); }
    static Error io(std::string text) { return Error(Kind::Io, std::move(text)); }

    Kind kind() const { return kind_; }
    // The carried text; empty for the variants that carry none.
    const std::string& text() const { return text_; }
    // The one rendering of the error: the variant's template with its text.
    std::string display() const;

    bool operator==(const Error&) const = default;

private:
    Kind kind_;
    std::string text_;
};

// Whether the variant carries a text of its own.
bool carries_text(Kind kind);
// The variant's name as declared ("NoDevice", "Io", ...).
const char* kind_name(Kind kind);

std::ostream& operator<<(std::ostream& out, const Error& error);

// --- Conversions: each keeps only the underlying error's text. ---

// How an I/O failure is classified.
enum class IoKind { NotFound, PermissionDenied, StorageFull, Other };

// An I/O failure: from an errno, or made by the program with a kind and message.
struct IoError {
    IoKind kind = IoKind::Other;
    std::string text;

    // "{system description} (os error {errno})", classified by errno.
    static IoError from_errno(int err);
    static IoError from_error_code(const std::error_code& code);
    static IoError with_message(IoKind kind, std::string message) { return {kind, std::move(message)}; }
};

Error from_io_error(IoError io);
// Shorthands for the common sources of I/O errors.
Error from_errno(int err);
Error from_error_code(const std::error_code& code);

// A failure of the property-list reader: either it could not open or read
// the file (then `io` is set) or the content was not what was expected.
struct PlistError {
    std::optional<IoError> io;
    std::string description;
};
Error from_plist_error(PlistError plist);

// A failure of the SQLite layer, carrying SQLite's own message.
struct SqliteError {
    std::string message;
};
Error from_sqlite_error(SqliteError sqlite);

// An error of the device-services client. The four lockdown answers with a
// variant of their own are told apart by `kind`, and so is a service socket
// that nothing listens at (absent, or refusing the connection): no phone can
// be reached through it. Everything else is `Other`.
enum class DeviceErrorKind {
    InvalidHostID,
    PairingDialogResponsePending,
    UserDeniedPairing,
    PasswordProtected,
    NoService,
    Other,
};
struct DeviceError {
    DeviceErrorKind kind = DeviceErrorKind::Other;
    std::string description;
};
Error from_device_error(DeviceError device);

// The failure status of the phone's backup protocol.
Error from_mb_error(std::int64_t code, std::optional<std::string> message);

}  // namespace error
