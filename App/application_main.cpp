#include "application_main.h"

#include <QApplication>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "desktop/app_folders.h"
#include "process/quit_guard.h"
#include "termination_signals.h"
#include "window_application.h"

namespace qv {

int runApplication(int argc, char** argv, const std::function<void(WindowApplication&)>& started) {
    // Widgets for the folder chooser's dialog.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvance"));
    TerminationSignals terminations;

    // One instance at a time: the running one owns the work folder with its
    // decrypted backups, which a second one must neither empty nor share.
    AppFolders& folders = AppFolders::shared();
    if (!folders.claimWorkRoot()) {
        QObject::connect(&terminations, &TerminationSignals::received, &app, &QCoreApplication::quit);
        return showAlreadyRunning(folders);
    }

    WindowApplication window(folders);
    window.appearance().followDesktop();
    QuitGuard& guard = *window.appModel().quitGuard();
    QObject::connect(&terminations, &TerminationSignals::received, &app, [&guard] {
        if (guard.quitting()) QCoreApplication::quit();
        else guard.confirmQuit();
    });
    QObject::connect(&guard, &QuitGuard::readyToQuit, &app, &QCoreApplication::quit);
    if (!window.load()) {
        window.shutdown(std::chrono::seconds(3));
        return 1;
    }
    if (started) started(window);
    const int code = app.exec();
    // Quitting while a backup opens: the core's open cannot be interrupted,
    // so after a short wait the process ends without it; the work folder has
    // been emptied all the same.
    if (!window.shutdown(std::chrono::seconds(3))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

int showAlreadyRunning(AppFolders& folders) {
    std::fputs("Quorvance is already running.\n", stderr);
    WindowApplication notice(folders);
    if (notice.loadWindow(QUrl(QStringLiteral("qrc:/Quorvance/Ui/window/AlreadyRunning.qml")))) QGuiApplication::exec();
    return 1;
}

}  // namespace qv
