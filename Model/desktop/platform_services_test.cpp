/*
 * Checks the desktop actions at two levels without starting another program. The real services run
 * against a URL handler that collects what they would open, and against the application's
 * clipboard. A fake provided to a QML engine then records the calls that a script makes through
 * the singleton Platform, which shows that QML reaches the provided instance.
 */
#include "desktop/platform_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <gtest/gtest.h>

#include "shared/qml_services.h"
#include "testing/fake_platform_services.h"

namespace qv {
namespace {

// Receives the addresses the real services hand to the desktop, so that no
// file manager starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(PlatformServices, RevealOpensTheContainingFolderAndCopyFillsTheClipboard) {
    UrlCatcher catcher;
    // The handler is called by its slot name, so `open` must stay a slot known to the meta-object
    // system.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    PlatformServices services;
    services.reveal(QStringLiteral("/home/user/Backups/00008030-ABC"));
    services.reveal(QStringLiteral("/home/user/Export/Messages.pdf"));
    services.openFile(QStringLiteral("/home/user/Export/Messages.pdf"));
    // The handler is registered for the whole process and must be gone before `catcher` is
    // destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // A revealed folder gives its parent just as a file does: ".../Backups/00008030-ABC" opens
    // ".../Backups". The paths need not exist, since the parent is taken from the text of the
    // path.
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile("/home/user/Backups"), QUrl::fromLocalFile("/home/user/Export"),
                                         QUrl::fromLocalFile("/home/user/Export/Messages.pdf")}));

    services.copyText(QStringLiteral("e3b0c442"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "e3b0c442");
    EXPECT_FALSE(services.canOpenPrivacySettings());
}

TEST(PlatformServices, QmlReachesTheServicesProvidedToItsEngine) {
    // Registered as its header declares it, without the module of every area.
    qmlRegisterTypesAndRevisions<PlatformServicesQml>("Quorvance.Models", 1);
    QQmlEngine engine;
    FakePlatformServices fake;
    // Provided before the component is created, because creating it already uses Platform.
    provideToQml<PlatformServices>(engine, &fake);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Quorvance.Models
        QtObject {
            property bool privacy: Platform.canOpenPrivacySettings
            Component.onCompleted: { Platform.reveal("/a/b"); Platform.copyText("hash") }
        })", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_FALSE(object->property("privacy").toBool());
    // The calls must arrive once and in the script's order.
    EXPECT_EQ(fake.calls(), (QStringList{"reveal:/a/b", "copyText:hash"}));
}

}  // namespace
}  // namespace qv

#include "platform_services_test.moc"
