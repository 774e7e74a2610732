// The asynchronous runtime of the device link.
//
// Device operations are lazy C++20 coroutines (`Task<T>`) that make progress
// only when polled: `poll(cx)` runs the task until it has to wait and returns
// its value once it is done. While it waits, the thing it waits on (a socket,
// a timer, a pool job, a watch) holds `cx.waker` and calls `wake()` from
// whatever thread it runs on; the owner then polls again. Dropping a task that
// has not finished destroys its frame at its current await point, which closes
// the sockets it owns at once.
//
// Sockets and timers are served by one driver thread, started at the first
// device call and kept for the rest of the process. Blocking file work runs on
// a small pool of its own (`spawn_blocking`).
//
//   Task<Result<int>> answer() { co_await Sleep(10ms); co_return 42; }
//   auto value = block_on(answer());   // for tests and synchronous callers
//
// GCC 12 destroys a capturing lambda twice when it is made inside a co_await
// expression: build such a future into a local first, then
// `co_await std::move(future)`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace device {

// Tells the owner of a pending operation that polling again may make
// progress. Copies share the one callback; callable from any thread, any
// number of times.
class Waker {
public:
    Waker() = default;
    explicit Waker(std::function<void()> wake)
        : wake_(std::make_shared<const std::function<void()>>(std::move(wake))) {}
    void wake() const {
        if (wake_) (*wake_)();
    }

private:
    std::shared_ptr<const std::function<void()>> wake_;
};

// What a poll hands down to everything it polls.
struct Context {
    Waker waker;
};

// The value of a leaf future that yields nothing but its completion.
using Done = std::monostate;

// Anything that can be polled: `poll(cx)` gives the output once ready.
template <typename F>
concept Future = requires(F& f, Context& cx) {
    { f.poll(cx).has_value() } -> std::convertible_to<bool>;
};
template <Future F>
using FutureOutput = typename std::remove_cvref_t<decltype(std::declval<F&>().poll(std::declval<Context&>()))>::value_type;

namespace detail {

// What a suspended coroutine waits on; its task polls it before resuming.
class Pending {
public:
    virtual bool poll_ready(Context& cx) = 0;

protected:
    ~Pending() = default;
};

template <Future F>
class Await final : public Pending {
public:
    explicit Await(F future) : future_(std::move(future)) {}
    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) noexcept {
        handle.promise().pending = this;
    }
    FutureOutput<F> await_resume() { return std::move(*result_); }
    bool poll_ready(Context& cx) override {
        result_ = future_.poll(cx);
        return result_.has_value();
    }

private:
    F future_;
    std::optional<FutureOutput<F>> result_;
};

}  // namespace detail

// A lazy coroutine polled one step at a time. `T` is never void: device
// operations yield `Result<...>` values.
template <typename T>
class [[nodiscard]] Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr failure;
        detail::Pending* pending = nullptr;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        template <typename V>
        void return_value(V&& v) {
            value.emplace(std::forward<V>(v));
        }
        void unhandled_exception() { failure = std::current_exception(); }

        // Only futures passed by value can be awaited: the awaiter owns them.
        template <Future F>
            requires(!std::is_reference_v<F>)
        detail::Await<F> await_transform(F&& future) {
            return detail::Await<F>(std::move(future));
        }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Runs the task until it waits or finishes. Gives the value once, when
    // done; rethrows an unexpected failure (an exception) of the body.
    std::optional<T> poll(Context& cx) {
        auto& promise = handle_.promise();
        for (;;) {
            if (handle_.done()) {
                if (promise.failure) std::rethrow_exception(std::exchange(promise.failure, {}));
                return std::exchange(promise.value, std::nullopt);
            }
            if (promise.pending) {
                if (!promise.pending->poll_ready(cx)) return std::nullopt;
                promise.pending = nullptr;
            }
            handle_.resume();
        }
    }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    void reset() {
        if (handle_) std::exchange(handle_, {}).destroy();
    }

    std::coroutine_handle<promise_type> handle_;
};

// The one place where the result of an operation on another thread lands.
template <typename T>
class Slot {
public:
    void complete(T value) {
        Waker waker;
        {
            std::lock_guard lock(mutex_);
            value_.emplace(std::move(value));
            waker = waker_;
        }
        waker.wake();
    }
    std::optional<T> poll(Context& cx) {
        std::lock_guard lock(mutex_);
        if (value_) return std::exchange(value_, std::nullopt);
        waker_ = cx.waker;
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
    Waker waker_;
};

// The driver thread and the blocking pool, created once at first use and kept
// for the rest of the process (never destroyed, so no exit-time clean-up can
// race a device operation still in flight).
class Runtime {
public:
    // Starts the runtime if needed. Throws std::runtime_error when it cannot
    // start; the next call tries again.
    static Runtime& get();

    // Runs `work` on the driver thread. Every socket and timer is touched only
    // there.
    void post_io(std::function<void()> work);
    // Runs `work` on a thread of the blocking pool.
    void post_blocking(std::function<void()> work);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    explicit Runtime(Impl* impl) : impl_(impl) {}
    Impl* impl_;
};

// Completes after `duration` on the driver's clock. Dropping it cancels the timer.
class Sleep {
public:
    explicit Sleep(std::chrono::steady_clock::duration duration);
    Sleep(Sleep&&) noexcept;
    Sleep& operator=(Sleep&&) = delete;
    ~Sleep();
    std::optional<Done> poll(Context& cx);

private:
    struct State;
    std::chrono::steady_clock::duration duration_;
    std::shared_ptr<State> state_;
    bool started_ = false;
};

namespace detail {
// A fair coin for `race`: which side is polled first.
bool coin_flip();
}  // namespace detail

// Polls two futures until one completes; the other is dropped without being
// polled again. On each poll the side polled first is chosen at random.
template <Future A, Future B>
class Race {
public:
    using Output = std::variant<FutureOutput<A>, FutureOutput<B>>;
    Race(A a, B b) : a_(std::move(a)), b_(std::move(b)) {}

    std::optional<Output> poll(Context& cx) {
        if (detail::coin_flip()) {
            if (auto r = poll_a(cx)) return r;
            return poll_b(cx);
        }
        if (auto r = poll_b(cx)) return r;
        return poll_a(cx);
    }

private:
    std::optional<Output> poll_a(Context& cx) {
        if (!a_) return std::nullopt;
        auto r = a_->poll(cx);
        if (!r) return std::nullopt;
        b_.reset();
        return Output(std::in_place_index<0>, std::move(*r));
    }
    std::optional<Output> poll_b(Context& cx) {
        if (!b_) return std::nullopt;
        auto r = b_->poll(cx);
        if (!r) return std::nullopt;
        a_.reset();
        return Output(std::in_place_index<1>, std::move(*r));
    }

    std::optional<A> a_;
    std::optional<B> b_;
};

template <Future A, Future B>
Race<A, B> race(A a, B b) {
    return Race<A, B>(std::move(a), std::move(b));
}

// Runs `work` on the blocking pool and completes with its value. The work
// itself is not interrupted when the future is dropped; its value is discarded.
template <typename R>
class Blocking {
public:
    explicit Blocking(std::function<R()> work)
        : work_(std::move(work)), slot_(std::make_shared<Slot<Outcome>>()) {}

    std::optional<R> poll(Context& cx) {
        if (!started_) {
            started_ = true;
            Runtime::get().post_blocking([work = std::move(work_), slot = slot_] {
                try {
                    slot->complete(Outcome(std::in_place_index<0>, work()));
                } catch (...) {
                    slot->complete(Outcome(std::in_place_index<1>, std::current_exception()));
                }
            });
        }
        auto outcome = slot_->poll(cx);
        if (!outcome) return std::nullopt;
        if (outcome->index() == 1) std::rethrow_exception(std::get<1>(*outcome));
        return std::get<0>(std::move(*outcome));
    }

private:
    using Outcome = std::variant<R, std::exception_ptr>;
    std::function<R()> work_;
    std::shared_ptr<Slot<Outcome>> slot_;
    bool started_ = false;
};

template <typename F>
auto spawn_blocking(F work) -> Blocking<std::invoke_result_t<F&>> {
    return Blocking<std::invoke_result_t<F&>>(std::function<std::invoke_result_t<F&>()>(std::move(work)));
}

// Polls `future` on the calling thread until it completes, sleeping between
// wakes. For tests and synchronous callers; never call it on the driver thread.
template <Future F>
FutureOutput<F> block_on(F future) {
    struct Park {
        std::mutex mutex;
        std::condition_variable woken_cv;
        bool woken = false;
    };
    auto park = std::make_shared<Park>();
    Context cx{Waker([park] {
        std::lock_guard lock(park->mutex);
        park->woken = true;
        park->woken_cv.notify_one();
    })};
    for (;;) {
        if (auto r = future.poll(cx)) return std::move(*r);
        std::unique_lock lock(park->mutex);
        park->woken_cv.wait(lock, [&] { return park->woken; });
        park->woken = false;
    }
}

// A single-value watch channel: senders replace the value, receivers wait for
// a value that satisfies them. Copies of a sender share one sending side; the
// channel closes when the last copy goes.
template <typename T>
class Watch {
    struct State {
        std::mutex mutex;
        T value;
        std::size_t senders = 1;
        std::uint64_t next_waiter = 0;
        std::map<std::uint64_t, Waker> waiters;

        explicit State(T initial) : value(std::move(initial)) {}
        void wake_all(std::unique_lock<std::mutex>& lock) {
            std::map<std::uint64_t, Waker> to_wake = waiters;
            lock.unlock();
            for (auto& [id, waker] : to_wake) waker.wake();
        }
    };

public:
    // The outcome of a wait: the value that satisfied it, or none when every
    // sender has gone first.
    struct Seen {
        std::optional<T> value;
    };

    class Receiver;

    class Sender {
    public:
        explicit Sender(T initial) : state_(std::make_shared<State>(std::move(initial))) {}
        Sender(const Sender& other) : state_(other.state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
        Sender& operator=(const Sender&) = delete;
        ~Sender() {
            std::unique_lock lock(state_->mutex);
            if (--state_->senders == 0) state_->wake_all(lock);
        }
        // Replaces the value and wakes every waiting receiver.
        void send(T value) {
            std::unique_lock lock(state_->mutex);
            state_->value = std::move(value);
            state_->wake_all(lock);
        }
        T current() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }
        Receiver subscribe() const { return Receiver(state_); }

    private:
        std::shared_ptr<State> state_;
    };

    // A future that completes when the value satisfies `accept`, looking at
    // the current value first, or when every sender has gone.
    class Wait {
    public:
        Wait(std::shared_ptr<State> state, std::function<bool(const T&)> accept)
            : state_(std::move(state)), accept_(std::move(accept)) {}
        Wait(Wait&& other) noexcept
            : state_(std::move(other.state_)), accept_(std::move(other.accept_)), id_(other.id_) {
            other.id_.reset();
        }
        Wait& operator=(Wait&&) = delete;
        ~Wait() {
            if (state_ && id_) {
                std::lock_guard lock(state_->mutex);
                state_->waiters.erase(*id_);
            }
        }
        std::optional<Seen> poll(Context& cx) {
            std::lock_guard lock(state_->mutex);
            if (accept_(state_->value)) return Seen{state_->value};
            if (state_->senders == 0) return Seen{std::nullopt};
            if (!id_) id_ = state_->next_waiter++;
            state_->waiters[*id_] = cx.waker;
            return std::nullopt;
        }

    private:
        std::shared_ptr<State> state_;
        std::function<bool(const T&)> accept_;
        std::optional<std::uint64_t> id_;
    };

    class Receiver {
    public:
        T current() const {
            std::lock_guard lock(state_->mutex);
            return state_->value;
        }
        Wait wait_for(std::function<bool(const T&)> accept) const { return Wait(state_, std::move(accept)); }

    private:
        friend class Sender;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };
};

}  // namespace device
