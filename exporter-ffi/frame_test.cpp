/*
 * Checks that each kind of error maps to the right CoreError, and that run_entry turns every
 * ending of a body into the right code, error buffer and returned value. The entry tests pass a
 * small lambda as the body and read the result back through a local Status, which owns the error
 * buffer and frees it when its block ends.
 */
#include "frame.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/result.h"

using namespace ffi;

namespace {

// std::free accepts null, so a status that no failure has touched needs no check.
struct Status {
    MessageCoreCallStatus raw{0, {0, 0, nullptr}};
    ~Status() { std::free(raw.error_buf.data); }
    std::string text() const { return std::string(reinterpret_cast<const char*>(raw.error_buf.data), raw.error_buf.len); }
    CoreError error() const {
        auto e = wire::lift<CoreError>(std::span<const std::uint8_t>(raw.error_buf.data, raw.error_buf.len));
        EXPECT_TRUE(e.has_value());
        // The fallback lets a payload that cannot be read fail the test's expectations instead of
        // reading an empty expected.
        return e.value_or(CoreError{});
    }
};

}  // namespace

TEST(CoreErrorFrom, MapsEveryVariant) {
    using error::Error;
    using C = CoreError::Case;
    // The first ten errors keep a case of their own and their bare detail; the last four share
    // Other, where a prefix tells them apart.
    const struct {
        Error from;
        CoreError to;
    } table[] = {
        {Error::no_device(), {C::NoDevice, ""}},
        {Error::not_paired(), {C::NotPaired, ""}},
        {Error::device_locked(), {C::DeviceLocked, ""}},
        {Error::pairing_denied(), {C::PairingDenied, ""}},
        {Error::password_required(), {C::PasswordRequired, ""}},
        {Error::wrong_password(), {C::WrongPassword, ""}},
        {Error::permission_denied("/x (os error 13)"), {C::PermissionDenied, "/x (os error 13)"}},
        {Error::not_found("/b is not an iPhone backup (no Manifest.plist)"),
         {C::NotFound, "/b is not an iPhone backup (no Manifest.plist)"}},
        {Error::disk_full(), {C::DiskFull, ""}},
        {Error::cancelled(), {C::Cancelled, ""}},
        {Error::device("socket closed"), {C::Other, "Device error: socket closed"}},
        {Error::format("bad plist"), {C::Other, "Unexpected backup format: bad plist"}},
        {Error::database("no such table: chat"), {C::Other, "Database error: no such table: chat"}},
        {Error::io("short read"), {C::Other, "I/O error: short read"}},
    };
    for (const auto& row : table) EXPECT_EQ(CoreError::from(row.from), row.to) << row.from;
}

TEST(EntryFrame, ReportsEachOutcome) {
    {
        Status s;
        EXPECT_EQ(run_entry(&s.raw, [] { return 5; }), 5);
        EXPECT_EQ(s.raw.code, 0);
        EXPECT_EQ(s.raw.error_buf.data, nullptr);
    }
    {
        Status s;
        // The error path still has to return an int, so the caller gets Lowered{}, which is 0
        // here.
        auto value = run_entry(&s.raw, []() -> Result<int> { return fail(error::Error::not_found("gone")); });
        EXPECT_EQ(value, 0);
        EXPECT_EQ(s.raw.code, 1);
        EXPECT_EQ(s.error(), (CoreError{CoreError::Case::NotFound, "gone"}));
    }
    {
        Status s;
        run_entry(&s.raw, []() -> Result<void> { return fail(error::Error::database("locked")); });
        EXPECT_EQ(s.raw.code, 1);
        EXPECT_EQ(s.error(), (CoreError{CoreError::Case::Other, "Database error: locked"}));
    }
    {
        Status s;
        auto buffer = run_entry(&s.raw, []() -> MessageCoreByteBuffer { throw std::runtime_error("boom"); });
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(s.raw.code, 2);
        EXPECT_EQ(s.text(), "boom");
    }
    {
        Status s;
        // An int is not a std::exception, so this reaches the catch-all branch, which has no text
        // to pass on.
        run_entry(&s.raw, [] { throw 42; });
        EXPECT_EQ(s.raw.code, 2);
        EXPECT_EQ(s.text(), "Unknown panic!");
    }
}

TEST(EntryFrame, ArgumentFailureNamesTheArgument) {
    Status s;
    run_entry(&s.raw, [] {
        // The byte 2 is refused as an Option tag, so lift_argument throws inside the body and
        // run_entry catches it.
        OwnedBuffer buffer(make_buffer(std::string_view("\x02", 1)));
        return lift_argument<std::optional<std::string>>("password", buffer);
    });
    EXPECT_EQ(s.raw.code, 2);
    EXPECT_EQ(s.text(), "Failed to convert arg 'password':\nunexpected tag byte for Option");
}
