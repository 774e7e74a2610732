/*
 * Tracks whether an item has focus that came from the keyboard, by watching its focus events as an
 * event filter, and signals only real changes.
 */
#include "keyboard_focus.h"

#include <QFocusEvent>

namespace qv {

KeyboardFocus::KeyboardFocus(QObject* item) : QObject(item) {
    item->installEventFilter(this);
}

KeyboardFocus* KeyboardFocus::qmlAttachedProperties(QObject* object) {
    return new KeyboardFocus(object);
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows or opening a popup leaves the state as it was, so a mark set by Tab is
        // still there on return.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const bool byKeyboard =
                reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
            setVisible(event->type() == QEvent::FocusIn && byKeyboard);
        }
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    emit visibleChanged();
}

}  // namespace qv
