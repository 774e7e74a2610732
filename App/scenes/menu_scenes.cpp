// Scenes of the window's File menu and of the Open command's chooser.
#include <QDir>
#include <QTest>
#include <cstdlib>

#include "scene.h"

namespace qv::scenes {

// The File menu opened from the menu bar, the pointer over "Open Backup
// Folder…".
bool fileMenuScene(SceneContext& context) {
    QQuickWindow* window = context.load();
    if (!window) return false;
    auto* bar = window->property("menuBar").value<QObject*>();
    QQuickItem* file = nullptr;
    if (!bar || !QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, file), Q_ARG(int, 0)) || !file)
        return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, file->mapToScene(QPointF(file->width() / 2, file->height() / 2)).toPoint());
    QObject* menu = window->findChild<QObject*>(QStringLiteral("fileMenu"));
    if (!menu || !context.waitUntil([&] { return menu->property("opened").toBool(); })) return false;
    return context.pointAtMenuItem(menu, 1);
}

// Open Backup Folder… asked for a folder: the chooser with its title and
// message, in a folder of device backups.
bool openChooserScene(SceneContext& context) {
    ::setenv("HOME", (context.scratchPath() + "/home").toLocal8Bit().constData(), 1);
    if (!context.load()) return false;
    const QString folder = context.scratchPath() + "/home/Backups";
    for (const char* name : {"00008110-001A2B3C4D5E801E", "00008030-000C1D2E3F40002E"})
        QDir().mkpath(folder + "/" + name);
    return context.showChooser(QStringLiteral("backupFolderDialog"), folder);
}

}  // namespace qv::scenes
