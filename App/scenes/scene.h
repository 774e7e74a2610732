// Scenes of the screenshot program: named states of the real window, each
// rendered in the light and dark appearance at the window's usual and minimum
// sizes. A scene is a function that brings a freshly made window into its
// state; to add one, write the function and list it in scenes.cpp.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <vector>

#include "device/device_calls.h"
#include "window_application.h"

namespace qv::scenes {

class SceneContext {
public:
    SceneContext(WindowApplication& app, const QTemporaryDir& scratch, QSize size)
        : app_(app), scratch_(scratch), size_(size) {}

    WindowApplication& app() { return app_; }
    // A folder for the scene's fixtures, removed after the run.
    QString scratchPath() const { return scratch_.path(); }

    // Loads the main window and shows it at the scene's size.
    QQuickWindow* load();
    // Loads another window of the scenes' own (given no property) and shows
    // it at the scene's size.
    QQuickWindow* loadWindow(const QUrl& url);
    QQuickWindow* window() const { return window_; }

    // The item of the window with this objectName, or null.
    QQuickItem* item(const QString& objectName) const;
    // Runs the event loop until `done` holds or `bound` passes; whether it held.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Moves the pointer over the centre of the named item.
    void hover(const QString& objectName);
    // Opens the folder chooser declared with this objectName at `startFolder`
    // and makes the scene's picture the window with the chooser over its
    // middle, as the desktop places it; false when no chooser was shown.
    bool showChooser(const QString& objectName, const QString& startFolder);
    // Moves the pointer over the item at `index` of an open menu, which
    // highlights it; whether it was highlighted.
    bool pointAtMenuItem(QObject* menu, int index);

    // The scene's picture: the window's, unless the scene shows more than
    // the window (a dialog of its own over it) and sets another.
    QImage capture() const;
    void setCapture(std::function<QImage()> capture) { capture_ = std::move(capture); }

private:
    QQuickWindow* show(QQuickWindow* window);

    WindowApplication& app_;
    const QTemporaryDir& scratch_;
    QSize size_;
    QQuickWindow* window_ = nullptr;
    std::function<QImage()> capture_;
};

struct Scene {
    QString name;
    // Loads the window and brings it into the scene's state; false when the
    // state could not be reached.
    std::function<bool(SceneContext&)> build;
    // Whether the scene is also rendered at the window's minimum size.
    bool atMinimumSize = true;
};

// Every scene, in the order they are rendered.
const std::vector<Scene>& allScenes();

// Calls that list nothing new and hold a trust request a few seconds: a
// scene's phones are the ones it puts in place, never the machine's.
DeviceCalls quietPhone();

}  // namespace qv::scenes
