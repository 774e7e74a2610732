// The contract check and status handling, through the shared library.
#include <string>

#include <gtest/gtest.h>

#include "core_client/callbacks.h"
#include "core_client/contract.h"
#include "core_client/objects.h"
#include "core_client/status.h"
#include "core_client/wire.h"

using namespace core_client;

namespace {

// Death tests start a fresh process, so the contract is checked anew in it.
class ContractDeath : public ::testing::Test {
protected:
    // The "threadsafe" style runs the test binary again for the child. A plain fork would inherit
    // an already completed once-check from an earlier test, and the replaced expectation would be
    // ignored.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(Contract, HoldsAgainstTheCoreItWasBuiltWith) {
    ensure_contract();
    ExportCancelToken token;  // a first call goes through
    token.cancel();
}

TEST_F(ContractDeath, AnotherRevisionStopsBeforeItsFirstCall) {
    struct Row {
        const char* name;
        Contract contract;
        const char* message;
    };
    auto with_checksum = [](std::size_t at) {
        Contract c = expected_contract();
        // Flipping the lowest bit always gives a different value: at index 0, 25199 becomes 25198.
        c.checksums[at] ^= 1;
        return c;
    };
    auto with_version = [](std::uint32_t version) {
        Contract c = expected_contract();
        c.version = version;
        return c;
    };
    // Versions 29 and 31 lie on both sides of the real 30, so an ordering comparison would let one
    // of them through. Indices 0, 12 and 20 cover both ends of the 21 checksums and prove that the
    // reported name follows the index.
    const Row rows[] = {
        {"version 29", with_version(29), "contract version does not match the core .*expects 29.*rebuilt"},
        {"version 31", with_version(31), "contract version does not match the core .*expects 31.*rebuilt"},
        {"first checksum", with_checksum(0), "checksums do not match the core .*backup_device.*rebuilt"},
        {"a middle checksum", with_checksum(12), "checksums do not match .*BackupSession::messages.*rebuilt"},
        {"last checksum", with_checksum(20), "checksums do not match .*ExportCancelToken::new.*rebuilt"},
    };
    for (const auto& row : rows) {
        // The block runs in the child process, so the parent's expectation stays as it was.
        // Creating the token is the child's first call into the core and sets off the check.
        EXPECT_DEATH(
            {
                core_client::testing::expect_contract(row.contract);
                ExportCancelToken token;
            },
            row.message)
            << row.name;
    }
}

TEST(Status, CodesBecomeErrors) {
    ensure_contract();
    // Builds a status as if the core had filled it in; with no bytes, error_buf keeps its initial
    // state.
    auto status_with = [](std::int8_t code, Bytes bytes) {
        auto status = std::make_unique<CallStatus>();
        status->get()->code = code;
        if (!bytes.empty()) status->get()->error_buf = to_buffer(bytes);
        return status;
    };
    EXPECT_NO_THROW(status_with(0, {})->check());
    try {
        // A code 1 buffer is a serialized error: the big-endian number 7, which reads back as
        // PermissionDenied, then the text length 2 and "no".
        status_with(1, {0, 0, 0, 7, 0, 0, 0, 2, 'n', 'o'})->check();
        ADD_FAILURE() << "code 1 raised nothing";
    } catch (const CoreError& e) {
        EXPECT_EQ(e, CoreError(CoreError::Case::PermissionDenied, "no"));
    }
    try {
        // A code 2 buffer is bare text without a length. The byte 0xFF can never occur in UTF-8,
        // so it comes back as the three bytes of U+FFFD.
        status_with(2, {'b', 'a', 'd', 0xFF})->check();
        ADD_FAILURE() << "code 2 raised nothing";
    } catch (const InternalError& e) {
        EXPECT_EQ(std::string(e.what()), "bad\xEF\xBF\xBD");
    }
    // A missing text must not hide the failure, and a code with no meaning of its own, such as 9,
    // is an InternalError too.
    EXPECT_THROW(status_with(2, {})->check(), InternalError);
    EXPECT_THROW(status_with(9, {})->check(), InternalError);
    // Code 3 ends the process instead of throwing, hence a death test.
    EXPECT_DEATH(status_with(3, {})->check(), "cancellation is not supported");
}

TEST(CallbackHandles, OddHandlesAndTheirRelease) {
    struct Observer : BackupObserver {
        void on_progress(const BackupProgress&) override {}
    };
    HandleTable<BackupObserver> table;
    // One object entered twice gets two independent entries, so releasing the first must leave the
    // second usable.
    auto observer = std::make_shared<Observer>();
    const auto first = table.insert(observer);
    const auto second = table.insert(observer);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 3u);
    EXPECT_EQ(table.find(second), observer);
    table.remove(first);
    table.remove(first);  // an unknown handle is ignored
    table.remove(42);
    EXPECT_EQ(table.find(first), nullptr);
    EXPECT_EQ(table.size(), 1u);
    // The counter only moves forward: after 1 and 3 comes 5, although 1 has been released.
    EXPECT_EQ(table.insert(observer), 5u) << "a handle is never issued twice";
}

TEST(Objects, TokensShareOneObjectAcrossCopies) {
    CancelToken token;
    CancelToken copy = token;
    CancelToken moved = std::move(copy);
    // Cancelling through the moved-to token and then through the original reaches the same object,
    // which must accept both.
    moved.cancel();
    token.cancel();  // twice is the same as once
    ExportCancelToken export_token;
    ExportCancelToken export_copy(export_token);
    export_copy.cancel();
}
