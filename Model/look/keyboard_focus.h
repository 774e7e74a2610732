// Whether an item has the keyboard focus and got it from the keyboard (QML:
// the attached property KeyboardFocus.visible). The focus ring shows then, as
// a control's visualFocus does, for any item: lists, focus scopes, the thread.
// Read it on its own rather than behind the item's activeFocus: it starts
// watching the item when it is first read.
#pragma once

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

namespace qv {

class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an attached property")
    // Qualified: the type descriptions name the attached type by this text.
    QML_ATTACHED(qv::KeyboardFocus)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    explicit KeyboardFocus(QObject* item);

    // True from the moment Tab, Shift+Tab or a shortcut gives the item the
    // keyboard focus until it loses it; false when a click or the program
    // gave it, and while the window is inactive.
    bool isVisible() const { return focused_ && byKeyboard_; }

    static KeyboardFocus* qmlAttachedProperties(QObject* object);

signals:
    void visibleChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool focused_ = false;
    bool byKeyboard_ = false;
};

}  // namespace qv

