// The application object: what the program sets up around its QML window. The
// executable and the screenshot program both build their window through it, so
// that screenshots show the real window.
//
// It loads the fonts, registers the QML types, gives the engine its service
// objects (platform actions, text formats, appearance, start task, window
// group) and refuses the network on that engine. It owns those objects for
// the process's life. Every main window it loads (the first, and each the
// New Window command asks for) shows the one application model.
#pragma once

#include <QQmlApplicationEngine>
#include <QUrl>
#include <QVariantMap>
#include <memory>

#include "application/app_model.h"
#include "look/appearance.h"
#include "desktop/platform_services.h"
#include "process/start_task.h"
#include "process/window_group.h"
#include "process/worker_pools.h"
#include "shared/format_service.h"

class QQuickWindow;

namespace qv {

class AppFolders;

class WindowApplication {
public:
    // `platform`: the platform services to use; the real ones when null.
    explicit WindowApplication(AppFolders& folders, std::unique_ptr<PlatformServices> platform = nullptr);
    ~WindowApplication();
    WindowApplication(const WindowApplication&) = delete;
    WindowApplication& operator=(const WindowApplication&) = delete;

    // Loads a main window, given the application's model; the window, or
    // null when it could not be made.
    QQuickWindow* load();
    // Loads another window of its own (the already-running notice, a scene's
    // gallery), given no property; the window, or null.
    QQuickWindow* loadWindow(const QUrl& url);

    QQmlApplicationEngine& engine() { return *engine_; }
    AppFolders& folders() { return folders_; }
    PlatformServices& platform() { return *platform_; }
    FormatService& formats() { return *formats_; }
    Appearance& appearance() { return *appearance_; }
    WindowGroup& windows() { return *windows_; }
    AppModel& appModel() { return *appModel_; }
    WorkerPools& pools() { return pools_; }

    // Before the process ends: sessions closed and let go, the pools' work
    // waited for at most `bound`, then the work folder emptied of whatever
    // is still in it. False when work was still running then (a backup
    // still opening); the caller should not wait for it.
    bool shutdown(std::chrono::milliseconds bound);

private:
    QQuickWindow* loadWithProperties(const QUrl& url, const QVariantMap& properties);

    AppFolders& folders_;
    std::unique_ptr<PlatformServices> platform_;
    std::unique_ptr<FormatService> formats_;
    std::unique_ptr<Appearance> appearance_;
    std::unique_ptr<StartTask> startTask_;
    std::unique_ptr<WindowGroup> windows_;
    // Before the models, which hand work to them, and after them at the end.
    WorkerPools pools_;
    std::unique_ptr<AppModel> appModel_;
    // Last member: the engine goes first, before the objects its QML uses.
    std::unique_ptr<QQmlApplicationEngine> engine_;
};

}  // namespace qv
