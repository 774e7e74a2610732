// Buffers and tokens as an outside caller uses them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "message_core.h"

namespace {

// Owns the error buffer of a call and gives it back through the library's own free entry. That
// release gets a separate status, since the one being destroyed still holds the buffer.
struct Status {
    MessageCoreCallStatus raw{0, {0, 0, nullptr}};
    ~Status() {
        if (raw.error_buf.data) {
            MessageCoreCallStatus ignored{0, {0, 0, nullptr}};
            message_core_buffer_free(raw.error_buf, &ignored);
        }
    }
    std::string text() const { return std::string(reinterpret_cast<const char*>(raw.error_buf.data), raw.error_buf.len); }
};

}  // namespace

TEST(Buffers, FromBytesCopiesAndFreeReleases) {
    const std::uint8_t bytes[] = {1, 2, 3};
    Status s;
    auto buffer = message_core_buffer_from_bytes({3, bytes}, &s.raw);
    ASSERT_EQ(s.raw.code, 0);
    ASSERT_EQ(buffer.len, 3u);
    EXPECT_GE(buffer.capacity, 3u);
    // A different address shows that the library made a copy, so the caller's array need not
    // outlive the call.
    EXPECT_NE(buffer.data, bytes);
    EXPECT_EQ(std::memcmp(buffer.data, bytes, 3), 0);
    message_core_buffer_free(buffer, &s.raw);
    EXPECT_EQ(s.raw.code, 0);

    // A null pointer is accepted when the length is 0 and yields a buffer without storage, so
    // there is nothing to free.
    auto empty = message_core_buffer_from_bytes({0, nullptr}, &s.raw);
    EXPECT_EQ(s.raw.code, 0);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.len, 0u);
    EXPECT_EQ(empty.capacity, 0u);
}

TEST(Buffers, ContradictoryFieldsAreRefused) {
    {
        Status s;
        const std::uint8_t byte = 0;
        // A negative length is refused even with a valid pointer; the next case has a length of 4
        // but no data.
        message_core_buffer_from_bytes({-1, &byte}, &s.raw);
        EXPECT_EQ(s.raw.code, 2);
        EXPECT_FALSE(s.text().empty());
    }
    {
        Status s;
        message_core_buffer_from_bytes({4, nullptr}, &s.raw);
        EXPECT_EQ(s.raw.code, 2);
    }
    std::uint8_t storage[4] = {};
    // Capacity comes first, then length: 3 bytes in a capacity of 2, a capacity without data, and
    // a length without data. The first points at stack memory, so an attempt to free it would
    // corrupt the process.
    for (MessageCoreByteBuffer bad : {MessageCoreByteBuffer{2, 3, storage}, MessageCoreByteBuffer{1, 0, nullptr},
                                      MessageCoreByteBuffer{0, 1, nullptr}}) {
        Status s;
        message_core_buffer_free(bad, &s.raw);  // must not touch `storage`
        EXPECT_EQ(s.raw.code, 2);
    }
}

TEST(ExportCancelTokens, CloneCancelAndFree) {
    Status s;
    MessageCoreHandle token = message_core_fn_constructor_exportcanceltoken_new(&s.raw);
    ASSERT_EQ(s.raw.code, 0);
    ASSERT_NE(token, nullptr);
    // A clone has the same address but counts as a further reference, which must be consumed or
    // freed separately.
    EXPECT_EQ(message_core_fn_clone_exportcanceltoken(token, &s.raw), token);
    message_core_fn_method_exportcanceltoken_cancel(token, &s.raw);  // consumes the clone
    EXPECT_EQ(message_core_fn_clone_exportcanceltoken(token, &s.raw), token);
    message_core_fn_method_exportcanceltoken_cancel(token, &s.raw);  // twice is the same as once
    EXPECT_EQ(s.raw.code, 0);
    // Gives back the constructor's reference, the last one after both clones were consumed by
    // cancel.
    message_core_fn_free_exportcanceltoken(token, &s.raw);
    EXPECT_EQ(s.raw.code, 0);
}

TEST(CancelTokens, CloneCancelAndFree) {
    Status s;
    MessageCoreHandle token = message_core_fn_constructor_canceltoken_new(&s.raw);
    ASSERT_EQ(s.raw.code, 0);
    ASSERT_NE(token, nullptr);
    // Each round consumes the clone it made, so the original reference is still there for the free
    // below.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(message_core_fn_clone_canceltoken(token, &s.raw), token);
        message_core_fn_method_canceltoken_cancel(token, &s.raw);
    }
    message_core_fn_free_canceltoken(token, &s.raw);
    EXPECT_EQ(s.raw.code, 0);
}
