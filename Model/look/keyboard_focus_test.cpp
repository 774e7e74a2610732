#include <QCoreApplication>
#include <QFocusEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqml.h>
#include <gtest/gtest.h>

#include "look/keyboard_focus.h"

namespace qv {
namespace {

// As QML reads it: KeyboardFocus.visible of the item.
KeyboardFocus* attached(QQuickItem* item) {
    // Registered as its header declares it, without the module of every area.
    static const bool registered = [] {
        qmlRegisterTypesAndRevisions<KeyboardFocus>("Quorvance.Models", 1);
        return true;
    }();
    (void)registered;
    return qobject_cast<KeyboardFocus*>(qmlAttachedPropertiesObject<KeyboardFocus>(item));
}

TEST(KeyboardFocus, VisibleOnlyWhileFocusThatCameFromTheKeyboardLasts) {
    QQuickWindow window;
    QQuickItem first(window.contentItem());
    QQuickItem second(window.contentItem());
    window.show();
    window.requestActivate();
    KeyboardFocus* firstFocus = attached(&first);
    KeyboardFocus* secondFocus = attached(&second);
    ASSERT_NE(firstFocus, nullptr);
    QSignalSpy changes(firstFocus, &KeyboardFocus::visibleChanged);

    const std::pair<Qt::FocusReason, bool> cases[] = {
        {Qt::TabFocusReason, true},     {Qt::MouseFocusReason, false}, {Qt::BacktabFocusReason, true},
        {Qt::OtherFocusReason, false},  {Qt::ShortcutFocusReason, true},
    };
    for (const auto& [reason, visible] : cases) {
        second.forceActiveFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(firstFocus->isVisible());
        first.forceActiveFocus(reason);
        ASSERT_TRUE(first.hasActiveFocus());
        EXPECT_EQ(firstFocus->isVisible(), visible) << reason;
    }
    EXPECT_EQ(changes.count(), 5);

    // Leaving the window and coming back keeps how the item got the keyboard.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&first, &out);
    EXPECT_FALSE(firstFocus->isVisible());
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&first, &in);
    EXPECT_TRUE(firstFocus->isVisible());
    // Tab onward: the next item shows it, the one left behind no longer.
    second.forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(secondFocus->isVisible());
    EXPECT_FALSE(firstFocus->isVisible());
}

}  // namespace
}  // namespace qv
