#include "look/keyboard_focus.h"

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
        const bool wasVisible = isVisible();
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        focused_ = event->type() == QEvent::FocusIn;
        // The window or a popup taking the keyboard away and giving it back
        // keeps how the item got it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            byKeyboard_ = focused_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                       reason == Qt::ShortcutFocusReason);
        if (isVisible() != wasVisible) emit visibleChanged();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qv
