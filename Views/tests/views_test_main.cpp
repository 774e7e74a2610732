// The view tests' program: Qt Quick Test over the Quorvance.Ui module, linked
// in statically, with the window's fonts, a fixed locale so that texts compare
// exactly, recording platform services (Platform.calls) and no network.
#include <QLocale>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "app_fonts.h"
#include "network_refusal.h"
#include "qml_registration.h"
#include "qml_services.h"
#include "testing/fake_platform_services.h"

Q_IMPORT_QML_PLUGIN(Quorvance_UiPlugin)

class ViewsTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        qv::loadAppFonts();
        qv::registerQmlTypes();
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        qv::refuseNetwork(*engine);
        qv::provideToQml<qv::PlatformServices>(*engine, &platform_);
    }

private:
    qv::FakePlatformServices platform_;
};

QUICK_TEST_MAIN_WITH_SETUP(views, ViewsTestSetup)

#include "views_test_main.moc"
