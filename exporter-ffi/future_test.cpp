// The future protocol with stub operations: scheduler transitions, the order
// of continuation calls around a poll, and the outcomes that complete reports.
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "buffer.h"
#include "future.h"
#include "message_core.h"
#include "objects.h"
#include "wire.h"

using namespace ffi;

namespace {

// One call of a continuation, as the test saw it; comparing whole lists checks the order and
// number of calls as well as their contents.
struct Resume {
    std::uint64_t data;
    std::int8_t code;
    bool operator==(const Resume&) const = default;
};

// Guards the list below, since a continuation may be called from whichever thread wakes the
// future.
std::mutex resumes_mutex;
std::vector<Resume> resumes;

// The continuation given to every poll here. It is a plain function with no room for captured
// state, so it writes to a global list, and the data value tells which poll it belongs to.
void record(std::uint64_t data, std::int8_t code) {
    std::lock_guard lock(resumes_mutex);
    resumes.push_back({data, code});
}
// Empties the list as it reads it, so each check sees just the calls made since the one before.
std::vector<Resume> take_resumes() {
    std::lock_guard lock(resumes_mutex);
    return std::exchange(resumes, {});
}

constexpr std::int8_t ready = 0;
constexpr std::int8_t wake = 1;

// What a stub operation does at each step, and what the test can see of it.
struct Script {
    int steps = 0;
    int finish_at = 0;  // the step that finishes (0: never)
    bool wake_during_step = false;
    bool throw_at_finish = false;
    Outcome finished = Outcome::value({1, 2, 3});
    // A copy taken at the latest step, so that a test can wake the future after that step has
    // returned.
    device::Waker waker;
    bool dropped = false;
};

// The test and the stub share the script, so steps and dropped can still be read after the future
// has destroyed the stub.
class Stub final : public Operation {
public:
    explicit Stub(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    ~Stub() override { script_->dropped = true; }
    std::optional<Outcome> step(device::Context& cx) override {
        // Counted before the comparison, so finish_at = 1 ends in the first step, while the
        // default 0 is never matched.
        ++script_->steps;
        script_->waker = cx.waker;
        if (script_->steps == script_->finish_at) {
            if (script_->throw_at_finish) throw std::runtime_error("stub went wrong");
            return script_->finished;
        }
        // This runs inside poll_future before it stores the continuation, so the scheduler records
        // an early wake.
        if (script_->wake_during_step) cx.waker.wake();
        return std::nullopt;
    }

private:
    std::shared_ptr<Script> script_;
};

struct Status {
    MessageCoreCallStatus raw{0, {0, 0, nullptr}};
    // An untouched error buffer has null data and is skipped; otherwise OwnedBuffer takes it over
    // and releases it at the end of the statement's scope.
    ~Status() {
        if (raw.error_buf.data) OwnedBuffer free_it(raw.error_buf);
    }
    std::string text() const { return std::string(reinterpret_cast<const char*>(raw.error_buf.data), raw.error_buf.len); }
};

std::string bytes_of(const MessageCoreByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data), buffer.len);
}

MessageCoreFuture stub_future(const std::shared_ptr<Script>& script) {
    return make_future(std::make_unique<Stub>(script));
}

class Futures : public ::testing::Test {
protected:
    // The list is global, so calls left over from an earlier test are thrown away first.
    void SetUp() override { take_resumes(); }
};

}  // namespace

// Puts a new scheduler into each row's start state, makes one more step, and checks both the state
// it ends in and the calls that step made.
TEST_F(Futures, SchedulerTransitions) {
    using S = Scheduler::State;
    enum class Step { store, wake, cancel };
    struct Row {
        const char* name;
        std::vector<Step> before;  // brings the scheduler into its start state (stores use data 1)
        Step step;                 // stores use data 2
        S after;
        std::vector<Resume> calls;  // made by `step` only
    };
    // Data 1 marks a continuation stored during set-up and data 2 one stored by the step under
    // test. In "second store wakes the first", the expected {1, wake} shows that the older
    // continuation was called while the new one stayed parked.
    const Row rows[] = {
        {"store on idle parks", {}, Step::store, S::parked, {}},
        {"store after an early wake resumes at once", {Step::wake}, Step::store, S::idle, {{2, wake}}},
        {"store on closed answers ready", {Step::cancel}, Step::store, S::closed, {{2, ready}}},
        {"second store wakes the first", {Step::store}, Step::store, S::parked, {{1, wake}}},
        {"wake of a parked continuation", {Step::store}, Step::wake, S::idle, {{1, wake}}},
        {"wake before any store is kept", {}, Step::wake, S::woken_early, {}},
        {"a second early wake changes nothing", {Step::wake}, Step::wake, S::woken_early, {}},
        {"wake after close changes nothing", {Step::cancel}, Step::wake, S::closed, {}},
        {"cancel releases a parked continuation with ready", {Step::store}, Step::cancel, S::closed, {{1, ready}}},
        {"cancel on idle", {}, Step::cancel, S::closed, {}},
        {"cancel after an early wake", {Step::wake}, Step::cancel, S::closed, {}},
    };
    for (const auto& row : rows) {
        Scheduler scheduler;
        auto run = [&](Step step, std::uint64_t data) {
            switch (step) {
            case Step::store: scheduler.store(record, data); break;
            case Step::wake: scheduler.wake(); break;
            case Step::cancel: scheduler.cancel(); break;
            }
        };
        for (auto step : row.before) run(step, 1);
        // Drops calls made during set-up, so that the check below covers row.step alone.
        take_resumes();
        run(row.step, 2);
        EXPECT_EQ(scheduler.state(), row.after) << row.name;
        EXPECT_EQ(take_resumes(), row.calls) << row.name;
    }
}

// Walks whole futures through poll, complete and free, including wakes and calls that come early,
// late or twice. Each block makes its own future and empties the list of calls before the next
// begins.
TEST_F(Futures, PollProtocolEdgeCases) {
    {
        SCOPED_TRACE("an operation done in its first step resumes the caller inside poll, then completes");
        auto script = std::make_shared<Script>(Script{.finish_at = 1});
        auto future = stub_future(script);
        // The step finishes, so poll_future answers ready itself and the scheduler is never given
        // the continuation.
        message_core_future_poll_buffer(future, record, 7);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{7, ready}}));
        EXPECT_TRUE(script->dropped) << "a finished operation is dropped at once";
        Status s;
        auto result = message_core_future_complete_buffer(future, &s.raw);
        EXPECT_EQ(s.raw.code, 0);
        EXPECT_EQ(bytes_of(result), std::string("\x01\x02\x03", 3));
        OwnedBuffer free_result(result);
        Status again;
        // The first complete left the outcome as taken, so this one reports code 3 and sets no
        // error text.
        message_core_future_complete_buffer(future, &again.raw);
        EXPECT_EQ(again.raw.code, 3) << "a second complete has no outcome";
        EXPECT_EQ(again.raw.error_buf.data, nullptr);
        message_core_future_free_buffer(future);
    }
    {
        SCOPED_TRACE("a wake during the step, before the store, resumes the new continuation with wake");
        auto script = std::make_shared<Script>(Script{.finish_at = 2, .wake_during_step = true});
        auto future = stub_future(script);
        // Step 1 wakes before the store, leaving woken_early; store then calls 1 with wake and
        // goes back to idle. The next poll runs step 2, which finishes.
        message_core_future_poll_buffer(future, record, 1);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, wake}}));
        message_core_future_poll_buffer(future, record, 2);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{2, ready}}));
        message_core_future_free_buffer(future);
    }
    {
        SCOPED_TRACE("two polls without a wake: the first continuation is woken when the second is stored");
        auto script = std::make_shared<Script>(Script{.finish_at = 3});
        auto future = stub_future(script);
        // Step 1 neither finishes nor wakes, so continuation 1 is parked and nothing is called
        // yet.
        message_core_future_poll_buffer(future, record, 1);
        EXPECT_TRUE(take_resumes().empty());
        // Step 2 also has to wait, and storing continuation 2 pushes out 1 with a wake.
        message_core_future_poll_buffer(future, record, 2);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, wake}}));
        script->waker.wake();  // from the operation's waker, as the driver thread would
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{2, wake}}));
        // The wake emptied the scheduler, so when step 3 finishes there is just the new
        // continuation to answer.
        message_core_future_poll_buffer(future, record, 3);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{3, ready}}));
        message_core_future_free_buffer(future);
    }
    {
        SCOPED_TRACE("freeing with a parked continuation releases it with ready; complete then gives code 3");
        auto script = std::make_shared<Script>();
        auto future = stub_future(script);
        // Without this second reference the free below could destroy the state, and the later
        // calls through the same handle would use freed memory.
        auto keep = Ref<FutureState>::adopt(Ref<FutureState>::clone(future));  // outlives the handle
        message_core_future_poll_buffer(future, record, 5);
        message_core_future_free_buffer(future);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{5, ready}}));
        EXPECT_TRUE(script->dropped) << "free drops the running operation";
        Status s;
        // free_future marked the outcome as taken, so there is nothing to report but code 3.
        complete_future(future, &s.raw);
        EXPECT_EQ(s.raw.code, 3);
        script->waker.wake();  // a late wake of a freed future touches nothing
        EXPECT_TRUE(take_resumes().empty());
        // The closed scheduler answers before any step is tried, although the operation is already
        // gone.
        message_core_future_poll_buffer(future, record, 6);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{6, ready}}));
    }
    {
        SCOPED_TRACE("complete before the operation finished gives code 3 and drops it");
        auto script = std::make_shared<Script>();
        auto future = stub_future(script);
        message_core_future_poll_buffer(future, record, 1);
        Status s;
        // The operation is still waiting, so its outcome is none; completing takes that away and
        // releases the operation without another step.
        auto result = message_core_future_complete_buffer(future, &s.raw);
        EXPECT_EQ(s.raw.code, 3);
        EXPECT_EQ(result.data, nullptr);
        EXPECT_TRUE(script->dropped);
        message_core_future_free_buffer(future);
        // Completing leaves the scheduler alone, so continuation 1 stayed parked until the free
        // released it with ready.
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, ready}}));
    }
}

// Checks that a failure returned by the operation and one thrown by it both arrive through
// complete with their own code and bytes, and with no result buffer.
TEST_F(Futures, OutcomesReachTheStatus) {
    struct Row {
        const char* name;
        Script script;
        std::int8_t code;
        std::string error_bytes;
    };
    // A Cancelled error is lowered to four bytes with no detail after them. Its length is given
    // explicitly because the literal starts with zero bytes, which would otherwise end the string
    // at once.
    const Row rows[] = {
        {"a CoreError is code 1", Script{.finish_at = 1, .finished = Outcome::failure(1, wire::lower(CoreError{CoreError::Case::Cancelled, {}}))},
         1, std::string("\0\0\0\x0a", 4)},
        {"an exception is code 2 with its text", Script{.finish_at = 1, .throw_at_finish = true}, 2, "stub went wrong"},
    };
    for (const auto& row : rows) {
        // Each run works on a copy, because the stub writes its step count, waker and dropped flag
        // into the script.
        auto script = std::make_shared<Script>(row.script);
        auto future = stub_future(script);
        message_core_future_poll_buffer(future, record, 1);
        EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, ready}})) << row.name;
        EXPECT_TRUE(script->dropped) << row.name;
        Status s;
        auto result = message_core_future_complete_buffer(future, &s.raw);
        EXPECT_EQ(s.raw.code, row.code) << row.name;
        EXPECT_EQ(s.text(), row.error_bytes) << row.name;
        EXPECT_EQ(result.data, nullptr) << row.name;
        message_core_future_free_buffer(future);
    }
}

// An operation without a result still ends with an outcome of kind value, holding no bytes; that
// kind is what keeps complete from reporting code 3.
TEST_F(Futures, VoidFutureCompletesWithStatusZero) {
    auto script = std::make_shared<Script>(Script{.finish_at = 1, .finished = Outcome::value({})});
    auto future = stub_future(script);
    message_core_future_poll_void(future, record, 1);
    EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, ready}}));
    Status s;
    message_core_future_complete_void(future, &s.raw);
    EXPECT_EQ(s.raw.code, 0);
    EXPECT_EQ(s.raw.error_buf.data, nullptr);
    message_core_future_free_void(future);
}

TEST_F(Futures, UnreadableArgumentEndsTheFutureAtOnce) {
    std::uint8_t storage[2] = {};
    // A refused argument does not give a null handle: the failure travels inside a future that can
    // be polled, completed and freed like any other.
    auto future = message_core_fn_func_device_info(MessageCoreByteBuffer{1, 2, storage});
    ASSERT_NE(future, nullptr);
    message_core_future_poll_buffer(future, record, 1);
    EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, ready}}));
    Status s;
    message_core_future_complete_buffer(future, &s.raw);
    EXPECT_EQ(s.raw.code, 2);
    EXPECT_NE(s.text().find("buffer refused"), std::string::npos) << s.text();
    message_core_future_free_buffer(future);
}

namespace {
// The starter that was in place before the test; refusing_starter passes on to it once the
// refusals are used up.
test_seams::RuntimeStarter real_starter = nullptr;
// How many more starts are to fail; each failing one takes one off.
int refusals = 0;
void refusing_starter() {
    if (refusals > 0) {
        --refusals;
        throw std::runtime_error("the device runtime cannot start: Resource temporarily unavailable");
    }
    real_starter();
}
}  // namespace

// Makes the first start of the runtime fail and the second succeed, to show that a failure ends
// one future but is not remembered for the next.
TEST_F(Futures, ARuntimeThatCannotStartEndsTheStepAndIsTriedAgainAtTheNext) {
    // Set before the starter is replaced, so the first step that runs is the one refused.
    refusals = 1;
    real_starter = test_seams::replace_runtime_starter(refusing_starter);
    auto refused = std::make_shared<Script>(Script{.finish_at = 1});
    auto first = stub_future(refused);
    message_core_future_poll_buffer(first, record, 1);
    EXPECT_EQ(take_resumes(), (std::vector<Resume>{{1, ready}}));
    // The starter throws before run_step reaches the operation, so no step is counted, yet the
    // operation is dropped and the exception's text becomes the outcome.
    EXPECT_EQ(refused->steps, 0) << "the operation ran without its runtime";
    EXPECT_TRUE(refused->dropped);
    Status s;
    message_core_future_complete_buffer(first, &s.raw);
    EXPECT_EQ(s.raw.code, 2);
    EXPECT_EQ(s.text(), "the device runtime cannot start: Resource temporarily unavailable");
    message_core_future_free_buffer(first);

    // The next device call starts the runtime and runs.
    auto started = std::make_shared<Script>(Script{.finish_at = 1});
    auto second = stub_future(started);
    // The refusals are now at 0, so this step starts the real runtime and the stub finishes in it.
    message_core_future_poll_buffer(second, record, 2);
    EXPECT_EQ(take_resumes(), (std::vector<Resume>{{2, ready}}));
    Status ok;
    auto result = message_core_future_complete_buffer(second, &ok.raw);
    EXPECT_EQ(ok.raw.code, 0);
    EXPECT_EQ(bytes_of(result), std::string("\x01\x02\x03", 3));
    OwnedBuffer free_result(result);
    message_core_future_free_buffer(second);
    // The starter is shared by the whole process, so it is put back for the tests that run after
    // this one.
    test_seams::replace_runtime_starter(real_starter);
}
