/*
 * Plays the application's side of the callback tables and checks what the proxies send and how
 * they treat the answers. The table functions log frees, argument bytes and counters in one global
 * recorder, and answer with the code, text and preview bytes a test has put there. The fixture
 * registers the tables and resets the recorder before each of its tests. Registration lasts for
 * the whole process, so the test for a missing table has to run before the fixture's tests.
 */
#include "callbacks.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "buffer.h"
#include "backup_progress_adapter.h"
#include "export_bridge.h"
#include "message_core.h"
#include "wire.h"

using namespace ffi;

namespace {

// What the application's side of the tables saw, and what it is told to answer.
struct Recorder {
    // Number of free calls per handle, so a double free shows up as 2.
    std::map<std::uint64_t, int> frees;
    // Serialized arguments in call order, one entry per callback.
    std::vector<std::vector<std::uint8_t>> arguments;
    // Plain integer arguments of the latest call; unlike arguments, this is replaced and not
    // appended to.
    std::vector<std::uint64_t> counters;
    int code = 0;
    std::string error_text;
    std::optional<std::vector<std::uint8_t>> preview_result;  // serialized optional bytes
};
Recorder recorder;

std::vector<std::uint8_t> take(MessageCoreByteBuffer buffer) {
    std::vector<std::uint8_t> bytes(buffer.data, buffer.data + buffer.len);
    std::free(buffer.data);  // the callee releases argument buffers
    return bytes;
}
// Attaches the text when the code is nonzero; the proxy's status check then frees that buffer.
void answer(MessageCoreCallStatus* status) {
    status->code = static_cast<std::int8_t>(recorder.code);
    if (recorder.code != 0) status->error_buf = make_buffer(recorder.error_text);
}
void on_free(std::uint64_t handle) { ++recorder.frees[handle]; }
// Adding 2 keeps an odd handle odd. The proxy methods do not use this slot.
std::uint64_t on_clone(std::uint64_t handle) { return handle + 2; }

// The lambdas capture nothing, as they must convert to plain function pointers; that is why the
// recorder is global.
const MessageCoreVTableBackupObserver backup_table{
    on_free, on_clone, [](std::uint64_t, MessageCoreByteBuffer progress, void*, MessageCoreCallStatus* status) {
        recorder.arguments.push_back(take(progress));
        answer(status);
    }};
const MessageCoreVTableExportObserver export_table{
    on_free, on_clone,
    [](std::uint64_t, MessageCoreByteBuffer phase, std::uint64_t done, std::uint64_t total, void*,
       MessageCoreCallStatus* status) {
        recorder.arguments.push_back(take(phase));
        recorder.counters = {done, total};
        answer(status);
    }};
const MessageCoreVTableImagePreviewer previewer_table{
    on_free, on_clone,
    [](std::uint64_t, MessageCoreByteBuffer path, std::uint32_t max_pixels, MessageCoreByteBuffer* result,
       MessageCoreCallStatus* status) {
        recorder.arguments.push_back(take(path));
        recorder.counters = {max_pixels};
        // Without a prepared result, the buffer keeps the zero fields the proxy gave it.
        if (recorder.preview_result) *result = make_buffer(*recorder.preview_result);
        answer(status);
    }};

class Callbacks : public ::testing::Test {
protected:
    void SetUp() override {
        // Has an effect the first time; later calls find the slot taken. The tables live at
        // namespace scope, so the stored pointers stay valid between tests.
        register_table(&backup_table);
        register_table(&export_table);
        register_table(&previewer_table);
        recorder = Recorder{};
    }
};

}  // namespace

// Runs first: no table is registered yet in this process.
TEST(CallbacksUnregistered, LiftingWithoutATableFails) {
    // The handle must be odd here. An even one would throw invalid_argument, which derives from
    // logic_error, and the test would pass without reaching the table lookup.
    EXPECT_THROW(lift_image_previewer(1), std::logic_error);
}

TEST_F(Callbacks, ZeroAndEvenHandlesAreRefused) {
    for (std::uint64_t handle : {0ull, 2ull, 0x7f00'0000'1000ull}) {
        EXPECT_THROW(lift_export_observer(handle), std::invalid_argument) << handle;
    }
    // A refused handle still belongs to the application, so it is not freed.
    EXPECT_TRUE(recorder.frees.empty());
}

TEST_F(Callbacks, FreeIsCalledOnceWhenTheLastHolderLetsGo) {
    {
        auto observer = lift_export_observer(3);
        auto second = observer;
        // One of two holders lets go, which must not free the handle yet; the second does so at
        // the end of the scope.
        observer.reset();
        EXPECT_TRUE(recorder.frees.empty());
    }
    EXPECT_EQ(recorder.frees, (std::map<std::uint64_t, int>{{3, 1}}));
}

TEST_F(Callbacks, ProgressArgumentsAreSerialized) {
    // The proxy is a temporary that dies at the end of the statement, which is why both handles
    // count as freed below.
    lift_backup_observer(5)->on_progress(BackupProgress{-1, 10, 2});
    lift_export_observer(7)->on_progress(ExportPhase::reading, 0, 12);
    ASSERT_EQ(recorder.arguments.size(), 2u);
    EXPECT_EQ(recorder.arguments[0].size(), 20u);
    EXPECT_EQ(wire::lift<BackupProgress>(recorder.arguments[0]).value().percent, -1.0);
    // The phase travels as a four-byte big-endian index counted from 1, and reading is 1.
    EXPECT_EQ(recorder.arguments[1], (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(recorder.counters, (std::vector<std::uint64_t>{0, 12}));
    EXPECT_EQ(recorder.frees, (std::map<std::uint64_t, int>{{5, 1}, {7, 1}}));
}

TEST_F(Callbacks, FailingCallbacksEndTheCall) {
    auto observer = lift_export_observer(9);
    recorder.code = 1;
    try {
        observer->on_progress(ExportPhase::layout, 1, 2);
        FAIL();
    } catch (const CallbackFailure& failure) {
        EXPECT_STREQ(failure.what(), "Callback interface method returned unexpected error");
    }
    // The same proxy is used again: a failed callback throws but leaves the proxy usable.
    recorder.code = 2;
    recorder.error_text = "no such object";
    try {
        observer->on_progress(ExportPhase::layout, 1, 2);
        FAIL();
    } catch (const CallbackFailure& failure) {
        EXPECT_STREQ(failure.what(), "Callback interface failure: \"no such object\"");
    }
}

TEST_F(Callbacks, PreviewResultIsRead) {
    auto previewer = lift_image_previewer(11);
    // Tag 1 for present, a four-byte big-endian length of 2, then the two picture bytes.
    recorder.preview_result = std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0xFF, 0xD8};
    EXPECT_EQ(previewer->preview_jpeg("/a/b.png", 800), (std::optional<Bytes>{Bytes{0xFF, 0xD8}}));
    EXPECT_EQ(recorder.arguments[0], (std::vector<std::uint8_t>{'/', 'a', '/', 'b', '.', 'p', 'n', 'g'}));
    EXPECT_EQ(recorder.counters, (std::vector<std::uint64_t>{800}));

    recorder.preview_result = std::vector<std::uint8_t>{0};
    EXPECT_EQ(previewer->preview_jpeg("/p", 1), std::nullopt);

    // Tag 0 already completes the value, so the second byte is left over and is reported as count
    // 1.
    recorder.preview_result = std::vector<std::uint8_t>{0, 0};
    try {
        previewer->preview_jpeg("/p", 1);
        FAIL();
    } catch (const CallbackFailure& failure) {
        EXPECT_STREQ(failure.what(),
                     "Callback interface failure: \"junk data left in buffer after lifting (count: 1)\"");
    }
}

TEST_F(Callbacks, PreviewBridgePassesThePathAsLossyText) {
    PreviewBridge bridge(lift_image_previewer(13));
    recorder.preview_result = std::vector<std::uint8_t>{0};
    // 0xC3 opens a two-byte UTF-8 sequence, but the parenthesis cannot continue it. Just the 0xC3
    // becomes U+FFFD (EF BF BD), and the parenthesis survives.
    EXPECT_EQ(bridge.preview_jpeg(std::filesystem::path("/p/\xC3(.png"), 640), std::nullopt);
    const std::string expected = "/p/\xEF\xBF\xBD(.png";
    EXPECT_EQ(recorder.arguments.at(0), std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(recorder.counters, (std::vector<std::uint64_t>{640}));
}

TEST_F(Callbacks, BackupProgressAdapterPassesReportsUnchanged) {
    {
        auto adapter = backup_progress_adapter(lift_backup_observer(15));
        (*adapter)(device::Progress{-1, 4096, 3});
        EXPECT_TRUE(recorder.frees.empty());  // the adapter still holds the observer
    }
    ASSERT_EQ(recorder.arguments.size(), 1u);
    EXPECT_EQ(wire::lift<BackupProgress>(recorder.arguments[0]).value(), (BackupProgress{-1, 4096, 3}));
    // The adapter held the last reference, so leaving the scope freed the handle.
    EXPECT_EQ(recorder.frees, (std::map<std::uint64_t, int>{{15, 1}}));
}
