#include "base/error.h"
#include "base/result.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

using error::Error;
using error::Kind;

TEST(ErrorDisplay, EveryVariantRendersItsTemplate) {
    const struct {
        Error error;
        const char* text;
    } cases[] = {
        {Error::no_device(), "No iPhone is connected"},
        {Error::not_paired(), "This Mac isn't trusted by the iPhone yet"},
        {Error::device_locked(), "The iPhone is locked \xE2\x80\x94 unlock it and keep it unlocked"},
        {Error::pairing_denied(), "The iPhone declined the trust request"},
        {Error::password_required(), "This backup is encrypted and needs its password"},
        {Error::wrong_password(), "The backup password is incorrect"},
        {Error::permission_denied("x"), "Permission denied: x"},
        {Error::not_found("y"), "Not found: y"},
        {Error::disk_full(), "Not enough disk space for the backup"},
        {Error::cancelled(), "Cancelled"},
        {Error::device("d"), "Device error: d"},
        {Error::format("bad option"), "Unexpected backup format: bad option"},
        {Error::database("db"), "Database error: db"},
        {Error::io("{} stays"), "I/O error: {} stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.display(), c.text) << error::kind_name(c.error.kind());
    EXPECT_EQ(Error::device_locked().display().size(), 55u);
}

TEST(ErrorDisplay, VariantsMatchInterfaceOrder) {
    EXPECT_EQ(static_cast<int>(Kind::NoDevice), 0);
    EXPECT_EQ(static_cast<int>(Kind::Cancelled), 9);
    EXPECT_EQ(static_cast<int>(Kind::Io), 13);
}

TEST(ErrorConversion, ErrnoClassification) {
    const struct {
        int err;
        Kind kind;
    } cases[] = {
        {ENOENT, Kind::NotFound}, {EPERM, Kind::PermissionDenied}, {EACCES, Kind::PermissionDenied},
        {ENOSPC, Kind::DiskFull}, {EDQUOT, Kind::Io},              {EROFS, Kind::Io},
        {EIO, Kind::Io},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error::from_errno(c.err).kind(), c.kind) << c.err;

    auto missing = error::from_errno(ENOENT);
    EXPECT_EQ(missing.text(), std::string(std::strerror(ENOENT)) + " (os error 2)");
    EXPECT_EQ(error::from_errno(ENOSPC).text(), "");
}

TEST(ErrorConversion, MessageErrorsKeepTheirText) {
    auto eof = error::from_io_error(error::IoError::with_message(error::IoKind::Other, "unexpected end of file"));
    EXPECT_EQ(eof, Error::io("unexpected end of file"));
    auto gone = error::from_io_error(error::IoError::with_message(error::IoKind::NotFound, "no such entry"));
    EXPECT_EQ(gone, Error::not_found("no such entry"));
    auto code = error::from_error_code(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(code.kind(), Kind::PermissionDenied);
}

TEST(ErrorConversion, PlistSqliteDevice) {
    EXPECT_EQ(error::from_plist_error({error::IoError::from_errno(ENOENT), "ignored"}).kind(), Kind::NotFound);
    EXPECT_EQ(error::from_plist_error({std::nullopt, "not a dictionary"}), Error::format("not a dictionary"));
    EXPECT_EQ(error::from_sqlite_error({"no such table: x"}), Error::database("no such table: x"));

    using error::DeviceErrorKind;
    const struct {
        DeviceErrorKind kind;
        Error expected;
    } cases[] = {
        {DeviceErrorKind::InvalidHostID, Error::not_paired()},
        {DeviceErrorKind::PairingDialogResponsePending, Error::not_paired()},
        {DeviceErrorKind::UserDeniedPairing, Error::pairing_denied()},
        {DeviceErrorKind::PasswordProtected, Error::device_locked()},
        {DeviceErrorKind::Other, Error::device("lockdown error: DeviceLocked")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error::from_device_error({c.kind, "lockdown error: DeviceLocked"}), c.expected);
}

TEST(ErrorConversion, BackupProtocolStatus) {
    EXPECT_EQ(error::from_mb_error(208, "whatever"), Error::device_locked());
    EXPECT_EQ(error::from_mb_error(208, std::nullopt), Error::device_locked());
    EXPECT_EQ(error::from_mb_error(105, std::nullopt).display(), "Device error: backup failed (105): unknown error");
    EXPECT_EQ(error::from_mb_error(-4, "x").text(), "backup failed (-4): x");
    EXPECT_EQ(error::from_mb_error(1, "").text(), "backup failed (1): ");
}

namespace {
Result<int> parse_positive(int v) {
    if (v <= 0)
        return fail(Error::format("not positive"));
    return v;
}
Result<int> doubled(int v) { return TRY(parse_positive(v)) * 2; }
}  // namespace

TEST(Result, TryCarriesTheErrorUp) {
    EXPECT_EQ(doubled(4).value(), 8);
    EXPECT_EQ(doubled(-1).error(), Error::format("not positive"));
}
