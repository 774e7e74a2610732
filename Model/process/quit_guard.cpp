#include "process/quit_guard.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace qv {

bool QuitGuard::anyRunning() const {
    return std::any_of(holders_.begin(), holders_.end(), [](const Held& held) { return held.holder.running(); });
}

QuitQuestion QuitGuard::question() const {
    for (const auto& [source, holder] : holders_) {
        if (!holder.running()) continue;
        return {holder.title, holder.message, holder.stopLabel, holder.keepLabel};
    }
    return {};
}

bool QuitGuard::mayClose(QObject* window) {
    if (!anyRunning()) return true;
    if (!quitting_ && !asking_) {
        asking_ = true;
        if (window) askedIn_ = connect(window, &QObject::destroyed, this, &QuitGuard::declineQuit);
        emit changed();
        emit confirmationNeeded(window);
    }
    return false;
}

void QuitGuard::declineQuit() {
    disconnect(askedIn_);
    if (!std::exchange(asking_, false)) return;
    emit changed();
}

void QuitGuard::confirmQuit() {
    if (quitting_) return;
    asking_ = false;
    disconnect(askedIn_);
    quitting_ = true;
    for (const auto& [source, holder] : holders_)
        if (holder.running()) holder.stop();
    emit changed();
    // A holder may end inside stop(); the signal comes from the event loop
    // either way, never from inside the caller.
    QTimer::singleShot(0, this, &QuitGuard::recheck);
}

void QuitGuard::forget(QObject* source) {
    std::erase_if(holders_, [source](const Held& held) { return held.source == source; });
    recheck();
}

void QuitGuard::recheck() {
    if (asking_ && !anyRunning()) {
        asking_ = false;
        disconnect(askedIn_);
        quitting_ = true;
    }
    emit changed();
    if (!quitting_ || signalled_ || anyRunning()) return;
    signalled_ = true;
    emit readyToQuit();
}

}  // namespace qv
