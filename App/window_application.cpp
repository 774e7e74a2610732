#include "window_application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "export/export_model.h"
#include "export/unfinished_exports.h"
#include "desktop/app_folders.h"
#include "look/app_fonts.h"
#include "look/appearance.h"
#include "look/scene_drawing.h"
#include "desktop/backup_staging.h"
#include "desktop/network_refusal.h"
#include "desktop/platform_services.h"
#include "process/start_task.h"
#include "process/window_group.h"
#include "desktop/user_defaults.h"
#include "shared/format_service.h"
#include "shared/qml_services.h"

Q_IMPORT_QML_PLUGIN(Quorvance_UiPlugin)
Q_IMPORT_QML_PLUGIN(Quorvance_ModelsPlugin)

namespace qv {

WindowApplication::WindowApplication(AppFolders& folders, std::unique_ptr<PlatformServices> platform)
    : folders_(folders),
      platform_(platform ? std::move(platform) : std::make_unique<PlatformServices>()),
      formats_(std::make_unique<FormatService>()),
      appearance_(std::make_unique<Appearance>()),
      startTask_(std::make_unique<StartTask>(folders)),
      windows_(std::make_unique<WindowGroup>([this] {
          if (QQuickWindow* another = load()) another->requestActivate();
      })),
      appModel_(std::make_unique<AppModel>(pools_, folders, UserDefaults::standard())),
      engine_(std::make_unique<QQmlApplicationEngine>()) {
    // The start: after the work root, what a device backup cut short left is
    // cleared (once), the backups are listed, then device polling starts;
    // exports that a crash cut short are named in the log (once).
    startTask_->once([&folders = folders_] {
        if (folders.holdsWorkRoot()) backup_staging::clearLeftovers(folders.backupRoot().toStdString());
    });
    startTask_->then([model = appModel_.get()] { model->refreshBackups(); });
    startTask_->then([model = appModel_.get()] { model->startPolling(); });
    startTask_->once([] { reportUnfinishedExports(lastExportFolder(UserDefaults::standard())); });
    drawWindowsInSoftware();
    loadAppFonts();
    refuseNetwork(*engine_);
    engine_->addImportPath(QStringLiteral("qrc:/"));
    provideToQml<PlatformServices>(*engine_, platform_.get());
    appModel_->setPlatform(*platform_);
    provideToQml<FormatService>(*engine_, formats_.get());
    provideToQml<Appearance>(*engine_, appearance_.get());
    provideToQml<StartTask>(*engine_, startTask_.get());
    provideToQml<WindowGroup>(*engine_, windows_.get());
}

WindowApplication::~WindowApplication() {
    engine_.reset();
}

bool WindowApplication::shutdown(std::chrono::milliseconds bound) {
    appModel_->shutdown();
    // Models let go with deleteLater (a thread model, a replaced export)
    // still hold their sessions, and after the event loop nothing deletes
    // them: now, so that their sessions close too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool idle = pools_.drain(bound);
    folders_.emptyWorkRoot();
    return idle;
}

QQuickWindow* WindowApplication::load() {
    return loadWithProperties(QUrl(QStringLiteral("qrc:/Quorvance/Ui/window/Main.qml")),
                              {{QStringLiteral("appModel"), QVariant::fromValue(appModel_.get())}});
}

QQuickWindow* WindowApplication::loadWindow(const QUrl& url) {
    return loadWithProperties(url, {});
}

// A root component is given exactly the properties it declares: one it lacks
// fails its creation.
QQuickWindow* WindowApplication::loadWithProperties(const QUrl& url, const QVariantMap& properties) {
    const auto before = engine_->rootObjects().size();
    engine_->setInitialProperties(properties);
    engine_->load(url);
    const auto roots = engine_->rootObjects();
    return roots.size() > before ? qobject_cast<QQuickWindow*>(roots.last()) : nullptr;
}

}  // namespace qv
