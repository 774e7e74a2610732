// The view tests' program: Qt Quick Test over the Quorvance.Ui module, linked
// in statically, with a fixed locale so that texts compare exactly.
#include <QLocale>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include "qml_registration.h"

Q_IMPORT_QML_PLUGIN(Quorvance_UiPlugin)

class ViewsTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        qv::registerQmlTypes();
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(views, ViewsTestSetup)

#include "views_test_main.moc"
