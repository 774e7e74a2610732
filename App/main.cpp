#include <QGuiApplication>
#include <cstdio>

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
    // The start task's later steps, in order, go here: listing the backups,
    // then starting device polling (window.startTask().then(...)).
    if (!window.load()) return 1;
    return app.exec();
}
