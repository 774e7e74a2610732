/*
 * Tracks joined windows through guarded pointers: a destroyed one leaves the list, and one that
 * hides while another is visible is deleted.
 */
#include "process/window_group.h"

#include <QTimer>
#include <algorithm>

namespace qv {

WindowGroup::WindowGroup(QObject* parent) : QObject(parent) {}

WindowGroup::WindowGroup(std::function<void()> makeWindow, QObject* parent)
    : QObject(parent), makeWindow_(std::move(makeWindow)) {}

void WindowGroup::openWindow() {
    if (!makeWindow_) return;
    // Not inside the menu's handler, whose window may be the one to lose focus.
    QTimer::singleShot(0, this, [this] { makeWindow_(); });
}

void WindowGroup::join(QWindow* window) {
    // A second join would connect the handlers and count the window twice.
    if (!window || std::ranges::any_of(windows_, [window](const QPointer<QWindow>& w) { return w == window; })) return;
    windows_.emplace_back(window);
    connect(window, &QObject::destroyed, this, [this] {
        // The QPointer is already null when destroyed() is emitted, so the entry is found by being
        // null, not by its address.
        std::erase_if(windows_, [](const QPointer<QWindow>& w) { return w.isNull(); });
        emit countChanged();
    });
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible) hidden(window);
    });
    emit countChanged();
}

bool WindowGroup::othersShown(QWindow* window) const {
    return std::ranges::any_of(windows_, [window](const QPointer<QWindow>& w) {
        return w && w != window && w->isVisible();
    });
}

std::vector<QWindow*> WindowGroup::windows() const {
    std::vector<QWindow*> alive;
    for (const auto& window : windows_)
        if (window) alive.push_back(window);
    return alive;
}

// Runs inside the window's own signal, so deletion waits for the event loop. With A and B shown,
// hiding A deletes it; hiding B then finds no other and leaves it.
void WindowGroup::hidden(QWindow* window) {
    // The last window hides as the program quits; the quit ends it.
    if (othersShown(window)) window->deleteLater();
}

}  // namespace qv
