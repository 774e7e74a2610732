/*
 * Decides between dark and light from three sources: a value set by setDark, the desktop's stated
 * preference, and the application palette. Palette events and portal answers both end in follow(),
 * which weighs the sources again and emits darkChanged only when the outcome differs. Once setDark
 * has been called, follow() does nothing more.
 */
#include "look/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace qv {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    // Loops until no D-Bus variant is left, so the depth of wrapping does not matter.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

Appearance::Appearance(QObject* parent) : QObject(parent) {
    if (qApp) qApp->installEventFilter(this);
    follow();
}

void Appearance::setDark(bool dark) {
    // Set before the comparison, so that even a call with the value already shown stops the
    // following.
    fixed_ = true;
    if (dark_ == dark) return;
    dark_ = dark;
    emit darkChanged();
}

void Appearance::followDesktop() { followDesktop(QDBusConnection::sessionBus()); }

void Appearance::followDesktop(QDBusConnection bus) {
    if (!bus.isConnected()) return;
    // The slot takes the whole message: a slot with a QDBusVariant parameter
    // is refused by the bus until that type has been registered, and then no
    // match rule is set and no change ever arrives.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(desktopSettingChanged(QDBusMessage)));
    // The first read comes after the subscription, so a change between the two still arrives as a
    // signal.
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << schemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    // An error reply leaves the stored scheme as it was. With `this` as context, the handler does
    // not run once this object is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) applyDesktopScheme(reply.value());
        call->deleteLater();
    });
}

void Appearance::desktopSettingChanged(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    if (arguments.size() != 3) return;
    if (arguments[0].toString() == appearanceGroup && arguments[1].toString() == schemeKey)
        applyDesktopScheme(arguments[2]);
}

void Appearance::applyDesktopScheme(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    // A value that is not a number counts as no preference, which hands the choice back to the
    // palette.
    desktopScheme_ = ok ? scheme : 0;
    follow();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application sees the events of its other objects too, hence the check of
    // `watched`.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) follow();
    return QObject::eventFilter(watched, event);
}

void Appearance::follow() {
    if (fixed_) return;
    // Lightness runs from 0 to 255, so a window colour in the darker half means dark. Schemes
    // other than 1 and 2 fall through to this test.
    const bool dark = desktopScheme_ == 1   ? true
                      : desktopScheme_ == 2 ? false
                                            : QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark_ == dark) return;
    dark_ = dark;
    emit darkChanged();
}

}  // namespace qv
