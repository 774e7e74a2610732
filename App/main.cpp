#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app_folders.h"
#include "window_application.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvance"));

    // One instance at a time: the running one owns the work folder with its
    // decrypted backups, which a second one must neither empty nor share.
    qv::AppFolders& folders = qv::AppFolders::shared();
    if (!folders.claimWorkRoot()) {
        std::fputs("Quorvance is already running.\n", stderr);
        qv::WindowApplication notice(folders);
        if (notice.load(QUrl(QStringLiteral("qrc:/Quorvance/Ui/AlreadyRunning.qml")))) app.exec();
        return 1;
    }

    qv::WindowApplication window(folders);
    window.appearance().followDesktop();
    if (!window.load()) return 1;
    const int code = app.exec();
    // Quitting while a backup opens: the core's open cannot be interrupted,
    // so after a short wait the process ends without it; the next start
    // empties the work folder it was writing.
    if (!window.shutdown(std::chrono::seconds(3))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
