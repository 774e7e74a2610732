/*
 * Holds the table of scenes and the means by which a scene drives its window. A scene first calls
 * load() or loadWindow(), both of which end in show() and set window_; finding items, pointing and
 * opening a chooser then work on that window. Every wait goes through waitUntil(), which keeps the
 * event loop running so that loading, layout and animation go on meanwhile. capture() comes last
 * and grabs the window, or calls the function that setCapture() stored.
 */
#include "scene.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPainter>
#include <QPointer>
#include <QTest>

namespace qv::scenes {

// The table below needs these declarations. The definitions must have external linkage in this
// namespace: a scene function put in an unnamed namespace would compile but fail to link.
bool startScene(SceneContext& context);
bool componentsScene(SceneContext& context);
bool sidebarEmptyScene(SceneContext& context);
bool sidebarPopulatedScene(SceneContext& context);
bool backupOpeningScene(SceneContext& context);
bool passwordScene(SceneContext& context);
bool passwordWrongScene(SceneContext& context);
bool backupFailedScene(SceneContext& context);
bool conversationListScene(SceneContext& context);
bool conversationSearchEmptyScene(SceneContext& context);
bool threadScene(SceneContext& context);
bool threadLoadingScene(SceneContext& context);
bool attachmentsScene(SceneContext& context);
bool messageDetailsScene(SceneContext& context);
bool deviceUntrustedScene(SceneContext& context);
bool deviceWaitingScene(SceneContext& context);
bool deviceIdleScene(SceneContext& context);
bool deviceBackingUpScene(SceneContext& context);
bool deviceFailedScene(SceneContext& context);
bool sidebarDevicesScene(SceneContext& context);
bool exportOptionsScene(SceneContext& context);
bool exportOptionsPagesScene(SceneContext& context);
bool exportOptionsBadDateScene(SceneContext& context);
bool exportOptionsA4Scene(SceneContext& context);
bool exportOptionsFocusScene(SceneContext& context);
bool exportExhibitWarningScene(SceneContext& context);
bool exportChooserScene(SceneContext& context);
bool exportTimeZoneListScene(SceneContext& context);
bool exportRunningScene(SceneContext& context);
bool exportRunningStartScene(SceneContext& context);
bool exportFinishedScene(SceneContext& context);
bool exportFinishedPlainScene(SceneContext& context);
bool exportFailedScene(SceneContext& context);
bool quitDuringExportScene(SceneContext& context);
bool quitCancellingExportScene(SceneContext& context);
bool quitLateInExportScene(SceneContext& context);
bool quitFinishingExportScene(SceneContext& context);
bool quitAfterExportEndedScene(SceneContext& context);
bool closeExportingWindowScene(SceneContext& context);
bool fileMenuScene(SceneContext& context);
bool sidebarMenuScene(SceneContext& context);
bool openChooserScene(SceneContext& context);

// A name selects its scene on the command line and begins its picture files' names, so it must be
// unique and fit for a file name; a duplicate would overwrite the other's pictures. An entry
// without a third value keeps atMinimumSize true and gives four pictures, two appearances at two
// sizes; "components" gives two.
const std::vector<Scene>& allScenes() {
    static const std::vector<Scene> scenes{
        {QStringLiteral("start"), startScene},
        {QStringLiteral("components"), componentsScene, false},
        {QStringLiteral("sidebar-empty"), sidebarEmptyScene},
        {QStringLiteral("sidebar-populated"), sidebarPopulatedScene},
        {QStringLiteral("sidebar-menu"), sidebarMenuScene},
        {QStringLiteral("file-menu"), fileMenuScene},
        {QStringLiteral("open-chooser"), openChooserScene},
        {QStringLiteral("backup-opening"), backupOpeningScene},
        {QStringLiteral("password"), passwordScene},
        {QStringLiteral("password-wrong"), passwordWrongScene},
        {QStringLiteral("backup-failed"), backupFailedScene},
        {QStringLiteral("conversation-list"), conversationListScene},
        {QStringLiteral("conversation-search-empty"), conversationSearchEmptyScene},
        {QStringLiteral("thread"), threadScene},
        {QStringLiteral("thread-loading"), threadLoadingScene},
        {QStringLiteral("attachments"), attachmentsScene},
        {QStringLiteral("message-details"), messageDetailsScene},
        {QStringLiteral("device-untrusted"), deviceUntrustedScene},
        {QStringLiteral("device-waiting"), deviceWaitingScene},
        {QStringLiteral("device-idle"), deviceIdleScene},
        {QStringLiteral("device-backing-up"), deviceBackingUpScene},
        {QStringLiteral("device-failed"), deviceFailedScene},
        {QStringLiteral("sidebar-devices"), sidebarDevicesScene},
        {QStringLiteral("export-options"), exportOptionsScene},
        {QStringLiteral("export-options-pages"), exportOptionsPagesScene},
        {QStringLiteral("export-options-bad-date"), exportOptionsBadDateScene},
        {QStringLiteral("export-options-a4"), exportOptionsA4Scene},
        {QStringLiteral("export-options-focus"), exportOptionsFocusScene},
        {QStringLiteral("export-exhibit-warning"), exportExhibitWarningScene},
        {QStringLiteral("export-chooser"), exportChooserScene},
        {QStringLiteral("export-time-zones"), exportTimeZoneListScene},
        {QStringLiteral("export-running"), exportRunningScene},
        {QStringLiteral("export-running-start"), exportRunningStartScene},
        {QStringLiteral("export-finished"), exportFinishedScene},
        {QStringLiteral("export-finished-plain"), exportFinishedPlainScene},
        {QStringLiteral("export-failed"), exportFailedScene},
        {QStringLiteral("quit-export"), quitDuringExportScene},
        {QStringLiteral("quit-export-cancelling"), quitCancellingExportScene},
        {QStringLiteral("quit-export-late"), quitLateInExportScene},
        {QStringLiteral("quit-export-finishing"), quitFinishingExportScene},
        {QStringLiteral("quit-export-ended"), quitAfterExportEndedScene},
        {QStringLiteral("close-export"), closeExportingWindowScene},
    };
    return scenes;
}

QQuickWindow* SceneContext::load() {
    return show(app_.load());
}

QQuickWindow* SceneContext::loadWindow(const QUrl& url) {
    return show(app_.loadWindow(url));
}

// A failed load arrives here as null and is passed on, with window_ left null too.
QQuickWindow* SceneContext::show(QQuickWindow* window) {
    window_ = window;
    if (!window_) return nullptr;
    window_->resize(size_);
    window_->show();
    // Size and exposure take effect through events, so the loop must run before the window can be
    // grabbed at size_. The result is not used: after the default ten seconds the scene goes on
    // with the window as it is.
    waitUntil([&] { return window_->isExposed() && window_->size() == size_; });
    return window_;
}

namespace {
// Searches the visual tree, which also holds items that a Repeater or Loader made.
QQuickItem* findVisual(QQuickItem* root, const QString& objectName) {
    // Depth first, the item itself before its children: of several items with the same name, the
    // first one met is returned.
    if (root->objectName() == objectName) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findVisual(child, objectName)) return found;
    return nullptr;
}
}  // namespace

QQuickItem* SceneContext::item(const QString& objectName) const {
    if (!window_) return nullptr;
    return findVisual(window_->contentItem(), objectName);
}

// Tests the condition before handling events, so one that already holds returns at once. A
// condition that is always false makes this a plain pause of the given length. `done` is called
// again after each round of events and must bear being repeated.
bool SceneContext::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QImage SceneContext::capture() const {
    // With neither a capture function nor a window the image is null, which the caller can test
    // for.
    if (capture_) return capture_();
    return window_ ? window_->grabWindow() : QImage();
}

void SceneContext::hover(const QString& objectName) {
    QQuickItem* target = item(objectName);
    // A missing item is only logged and the scene goes on, whereas pointAtMenuItem() reports its
    // failure.
    if (!target || !window_) {
        qWarning("scene: no item named %s to hover", qPrintable(objectName));
        return;
    }
    // Mapped from the item's own coordinates to the window's: an unscaled 100 by 40 item at (200,
    // 60) has its centre (50, 20) mapped to (250, 80).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseMove(window_, centre.toPoint());
}

bool SceneContext::pointAtMenuItem(QObject* menu, int index) {
    QQuickItem* entry = nullptr;
    // Called by name, as the menu is known here just as a QObject. The entry stays null when the
    // menu has no item at that index.
    if (!QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index)) || !entry)
        return false;
    // The menu opens as it slides in: point once it has come to rest.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    QTest::mouseMove(window_, entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    return waitUntil([&] { return entry->property("highlighted").toBool(); });
}

bool SceneContext::showChooser(const QString& objectName, const QString& startFolder) {
    // Searches the QObject tree, not the visual one that item() walks, because a chooser need not
    // be a visual item.
    QObject* chooser = window_ ? window_->findChild<QObject*>(objectName) : nullptr;
    if (!chooser) return false;
    // Set before opening, so that the dialog can start in this folder.
    chooser->setProperty("startFolder", startFolder);
    QMetaObject::invokeMethod(chooser, "open");
    QFileDialog* dialog = nullptr;
    const bool shown = waitUntil([&] {
        // The dialog is a widget window of its own, so it is looked for among the application's
        // top-level widgets; a native desktop dialog would not be listed there.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    });
    if (!shown) return false;
    // Its list filled.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // Runs when capture() is called, not now. The QPointer turns null if the dialog is destroyed
    // before then, and the picture is the window alone.
    setCapture([window = window_, dialog = QPointer<QFileDialog>(dialog)] {
        QImage image = window->grabWindow();
        if (!dialog) return image;
        // Lets the painter work in the window's logical units: at ratio 2, a 1280x800 window
        // grabbed as 2560x1600 pixels is still painted as 1280x800.
        image.setDevicePixelRatio(window->devicePixelRatio());
        const QPixmap picture = dialog->grab();
        QPainter painter(&image);
        // A 640x480 dialog over a 1280x800 window lands at (320, 160).
        const QPoint at((window->width() - dialog->width()) / 2, (window->height() - dialog->height()) / 2);
        painter.drawPixmap(at, picture);
        painter.setPen(QColor(0, 0, 0, 90));
        // The outline falls just outside the dialog: for one covering x 320 to 959, its sides are
        // drawn at 319 and 960.
        painter.drawRect(QRect(at, dialog->size()).adjusted(-1, -1, 0, 0));
        return image;
    });
    return true;
}

}  // namespace qv::scenes
