// The view tests' program: Qt Quick Test over the Quorvance.Ui module, linked
// in statically, with the window's fonts, a fixed locale so that texts compare
// exactly, recording platform services (Quorvance.Testing's FakePlatform), no
// network, and the tests' module Quorvance.Testing: the thread fixtures
// (ThreadFixtures), backup job cards (JobCards), application and export
// fixtures, and a folder chooser that answers when a test says
// (FolderChooser). A QML warning fails
// the run: Qt Quick Test prints each one as it comes, and the program's exit
// code counts them as a failure.
#include <QLocale>
#include <cstdio>
#include <QQmlEngine>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <memory>

#include "look/app_fonts.h"
#include "look/scene_drawing.h"
#include "desktop/network_refusal.h"
#include "process/qml_warning_watch.h"
#include "shared/qml_services.h"
#include "testing/fake_folder_chooser.h"
#include "testing/fake_platform_services.h"
#include "thread_fixtures.h"

Q_IMPORT_QML_PLUGIN(Quorvance_UiPlugin)
Q_IMPORT_QML_PLUGIN(Quorvance_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quorvance_TestingPlugin)

class ViewsTestSetup : public QObject {
    Q_OBJECT
public:
    explicit ViewsTestSetup(qv::QmlWarningWatch& warnings) : warnings_(warnings) {}

public slots:
    void applicationAvailable() {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        qv::drawWindowsInSoftware();
        qv::loadAppFonts();
        // Made now, its backup only when a test first asks for a thread.
        fixtures_ = std::make_unique<qv::ThreadFixtures>(platform_);
    }
    void cleanupTestCase() { fixtures_.reset(); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Qt Quick Test's own message handler replaces the watch's while its
        // test cases run: the engine's warnings reach the watch directly.
        warnings_.watch(*engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        qv::refuseNetwork(*engine);
        qv::provideToQml<qv::PlatformServices>(*engine, &platform_);
        qv::provideToQml<qv::FolderChooser>(*engine, &chooser_);
        qv::provideToQml<qv::ThreadFixtures>(*engine, fixtures_.get());
    }

private:
    qv::QmlWarningWatch& warnings_;
    qv::FakePlatformServices platform_;
    qv::FakeFolderChooser chooser_;
    std::unique_ptr<qv::ThreadFixtures> fixtures_;
};

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    qv::QmlWarningWatch warnings;
    ViewsTestSetup setup(warnings);
    const int failures = quick_test_main_with_setup(argc, argv, "views", nullptr, &setup);
    const auto count = warnings.warnings().size();
    if (count > 0) std::fprintf(stderr, "FAIL: %lld QML warnings (above)\n", static_cast<long long>(count));
    return failures != 0 || count > 0 ? 1 : 0;
}

#include "views_test_main.moc"
