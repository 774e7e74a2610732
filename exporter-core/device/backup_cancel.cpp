/*
 * Turns one cancellation into wake-ups for those waiting on it. Token copies share a Sender, and
 * the Sender shares a State with the subscriptions, so a subscription can still be checked after
 * the last token has gone. cancel() and the Sender's destructor set their flag first and then call
 * wake_all; subscribe checks both flags under the mutex, so a waiter is either in the map when it
 * is emptied or woken on the spot.
 */
#include "device/backup_cancel.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace device {

struct CancelToken::Subscription::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> closed{false};  // no sending side left
    std::mutex mutex;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> waiters;

    // Takes the waiters out under the lock but calls them after releasing it: a callback that ends
    // a subscription would otherwise lock the same mutex twice.
    void wake_all() {
        std::map<std::uint64_t, std::function<void()>> woken;
        {
            std::lock_guard lock(mutex);
            woken.swap(waiters);
        }
        for (auto& [id, wake] : woken) wake();
    }
};

// The sending side, shared by every copy of a token.
struct CancelToken::Sender {
    std::shared_ptr<Subscription::State> state = std::make_shared<Subscription::State>();
    ~Sender() {
        state->closed = true;
        state->wake_all();
    }
};

CancelToken::CancelToken() : sender_(std::make_shared<Sender>()) {}

void CancelToken::cancel() const {
    if (sender_->state->cancelled.exchange(true)) return;
    sender_->state->wake_all();
}

bool CancelToken::is_cancelled() const { return sender_->state->cancelled; }

CancelToken::Subscription CancelToken::subscribe(std::function<void()> wake) const {
    Subscription subscription;
    subscription.state_ = sender_->state;
    {
        std::lock_guard lock(subscription.state_->mutex);
        if (!subscription.state_->cancelled && !subscription.state_->closed) {
            subscription.id_ = subscription.state_->next_id++;
            subscription.state_->waiters.emplace(subscription.id_, std::move(wake));
            return subscription;
        }
    }
    wake();
    return subscription;
}

bool CancelToken::over(const Subscription& subscription) {
    return subscription.state_ && (subscription.state_->cancelled || subscription.state_->closed);
}

std::optional<Done> CancelToken::Cancelled::poll(Context& cx) {
    if (token_.is_cancelled()) return Done{};
    if (!subscription_) subscription_ = token_.subscribe([waker = cx.waker] { waker.wake(); });
    if (over(*subscription_)) return Done{};
    return std::nullopt;
}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept {
    // The registration held so far moves into a local, whose destructor takes it out of the map on
    // return.
    Subscription old(std::move(*this));
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
    return *this;
}

CancelToken::Subscription::~Subscription() {
    if (!state_ || id_ == 0) return;
    std::lock_guard lock(state_->mutex);
    state_->waiters.erase(id_);
}

}  // namespace device
