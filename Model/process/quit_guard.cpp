/*
 * Lets a close or quit go ahead when no work concerned runs, and otherwise holds one question
 * until it is answered or its window goes. Confirming only stops the work; the go-ahead signals
 * come from recheck(), reached through a holder's signal, a holder's removal or the zero timer set
 * on confirming. announce() compares the visible state with what was last shown, so changed is
 * emitted only on a difference.
 */
#include "process/quit_guard.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace qv {

bool QuitGuard::anyRunning() const {
    return std::any_of(holders_.begin(), holders_.end(), [](const Held& held) { return held.holder.running(); });
}

const QuitGuard::Held* QuitGuard::held(const QObject* source) const {
    const auto found = std::ranges::find(holders_, source, &Held::source);
    return found == holders_.end() ? nullptr : &*found;
}

QuitQuestion QuitGuard::question() const {
    // Closing one window concerns its own work alone, so other running holders are passed over
    // here.
    if (asking_ && leaving_ == Leaving::CloseWindow) {
        const Held* about = held(askedAbout_);
        return about ? about->holder.question(Leaving::CloseWindow) : lastQuestion_;
    }
    // The text follows whichever holder runs first in the list. With A and B running it is A's;
    // once A ends it becomes B's; once B ends too, the holder asked about says how it ended.
    for (const auto& [source, holder] : holders_)
        if (holder.running()) return holder.question(Leaving::Quit);
    if (!asking_) return {};
    // Nothing runs any more: the work asked about says how it ended.
    const Held* about = held(askedAbout_);
    return about ? about->holder.question(Leaving::Quit) : lastQuestion_;
}

void QuitGuard::ask(QObject* window, const QObject* about, Leaving leaving) {
    asking_ = true;
    leaving_ = leaving;
    askedWindow_ = window;
    askedAbout_ = about;
    if (window) askedIn_ = connect(window, &QObject::destroyed, this, &QuitGuard::declineQuit);
    // question() depends on the four fields set above, so it can be read only now.
    lastQuestion_ = question();
    // Views get the new texts before they are told to show them.
    announce();
    emit confirmationNeeded(window);
}

void QuitGuard::askOrRecall(QObject* window, const QObject* about, Leaving leaving) {
    if (quitting_) return;
    if (asking_)
        emit askedAgain(askedWindow_);
    else
        ask(window, about, leaving);
}

bool QuitGuard::mayClose(QObject* window) {
    if (!anyRunning()) return true;
    const auto first = std::ranges::find_if(holders_, [](const Held& held) { return held.holder.running(); });
    askOrRecall(window, first->source, Leaving::Quit);
    return false;
}

bool QuitGuard::mayCloseWindowAlone(QObject* window, QObject* work) {
    const Held* own = held(work);
    // Work that no holder was added for does not hold the window back.
    if (!own || !own->holder.running()) return true;
    askOrRecall(window, work, Leaving::CloseWindow);
    return false;
}

bool QuitGuard::mayCloseWindowOrQuit(QObject* window, QObject* work, bool othersShown) {
    return othersShown ? mayCloseWindowAlone(window, work) : mayClose(window);
}

void QuitGuard::endQuestion() {
    // Otherwise the old window, destroyed later, would decline a question asked since in another
    // window.
    disconnect(askedIn_);
    asking_ = false;
}

void QuitGuard::declineQuit() {
    if (!asking_) return;
    endQuestion();
    announce();
}

void QuitGuard::confirm() {
    if (!asking_ || leaving_ == Leaving::Quit) {
        confirmQuit();
        return;
    }
    endQuestion();
    // Recorded before stop(), so that a recheck caused by the stop already finds this window
    // waiting.
    pendingCloses_.push_back({askedAbout_, askedWindow_});
    if (const Held* about = held(askedAbout_); about && about->holder.running())
        about->holder.stop(Leaving::CloseWindow);
    announce();
    // Work that ended before the user answered sends no further signal, so this recheck is what
    // lets its window close.
    QTimer::singleShot(0, this, &QuitGuard::recheck);
}

void QuitGuard::confirmQuit() {
    if (quitting_) return;
    endQuestion();
    quitting_ = true;
    for (const auto& [source, holder] : holders_)
        if (holder.running()) holder.stop(Leaving::Quit);
    announce();
    // A holder may end inside stop(); the signals come from the event loop
    // either way, never from inside the caller.
    QTimer::singleShot(0, this, &QuitGuard::recheck);
}

// Runs while the source is being destroyed, so only its address is compared. The holder goes
// before recheck(), which would otherwise call its functions. A window waiting on this work can
// then close, since work without a holder counts as stopped.
void QuitGuard::forget(QObject* source) {
    std::erase_if(holders_, [source](const Held& held) { return held.source == source; });
    if (askedAbout_ == source) askedAbout_ = nullptr;
    recheck();
}

void QuitGuard::announce() {
    Shown now{asking_, quitting_, question()};
    // Refreshed while the question is open, so the latest texts remain if the holder disappears.
    if (asking_) lastQuestion_ = now.question;
    if (now == shown_) return;
    shown_ = std::move(now);
    emit changed();
}

void QuitGuard::recheck() {
    announce();
    // The windows are collected first and signalled after the list is updated, because a slot may
    // call back into the guard and change the list.
    std::vector<QPointer<QObject>> closable;
    std::erase_if(pendingCloses_, [&](const PendingClose& pending) {
        const Held* work = held(pending.work);
        if (work && work->holder.running()) return false;
        closable.push_back(pending.window);
        return true;
    });
    // A slot for one window may destroy another, so each pointer is tested just before its signal.
    for (const QPointer<QObject>& window : closable)
        if (window) emit readyToCloseWindow(window);
    if (!quitting_ || signalled_ || anyRunning()) return;
    // Set before the signal, so readyToQuit is emitted once even if a slot or a later change leads
    // back here.
    signalled_ = true;
    emit readyToQuit();
}

}  // namespace qv
