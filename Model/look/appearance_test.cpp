#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "look/appearance.h"

namespace qv {
namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");
constexpr uint prefersDark = 1;
constexpr uint prefersLight = 2;

// The desktop's settings portal as far as the window uses it: the colour
// scheme, read on request and announced when it changes.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = prefersDark;

    void change(const QString& group, const QString& key, uint value) {
        if (group == appearanceGroup && key == schemeKey) scheme = value;
        emit SettingChanged(group, key, QDBusVariant(value));
    }

public slots:
    // Newer portals wrap the value in a second variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group != appearanceGroup || key != schemeKey) return QDBusVariant(QString());
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

// A session bus of the test's own, with the stand-in portal on a connection
// of its own, as the desktop's would be.
class DesktopSettings : public ::testing::Test {
protected:
    void SetUp() override {
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(daemon_.waitForStarted()) << "dbus-daemon is missing";
        ASSERT_TRUE(daemon_.waitForReadyRead(10000));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QDBusConnection portalBus = QDBusConnection::connectToBus(address_, QStringLiteral("portal"));
        ASSERT_TRUE(portalBus.isConnected());
        ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal_,
                                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("window"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        daemon_.terminate();
        daemon_.waitForFinished();
    }

    QDBusConnection windowBus() { return QDBusConnection::connectToBus(address_, QStringLiteral("window")); }

    QProcess daemon_;
    QString address_;
    StandInPortal portal_;
};

TEST_F(DesktopSettings, WindowFollowsTheColourSchemeWhileItRuns) {
    Appearance appearance;
    appearance.followDesktop(windowBus());
    QTRY_VERIFY(appearance.dark());

    QSignalSpy changes(&appearance, &Appearance::darkChanged);
    // Other settings, and other keys of the appearance group, are not the scheme.
    portal_.change(QStringLiteral("org.gnome.desktop.interface"), schemeKey, prefersLight);
    portal_.change(appearanceGroup, QStringLiteral("accent-color"), prefersLight);
    portal_.change(appearanceGroup, schemeKey, prefersLight);
    QTRY_VERIFY(!appearance.dark());
    EXPECT_EQ(changes.count(), 1);

    portal_.change(appearanceGroup, schemeKey, prefersDark);
    QTRY_VERIFY(appearance.dark());
    // No preference: the application palette decides, light on this platform.
    portal_.change(appearanceGroup, schemeKey, 0);
    QTRY_VERIFY(!appearance.dark());
    EXPECT_EQ(changes.count(), 3);
}

}  // namespace
}  // namespace qv

#include "appearance_test.moc"
