// The windows of the one window group (QML: the singleton WindowGroup). Each
// main window joins it when it is made; the New Window command asks for
// another, which the application makes over the same application model.
//
// A window closed while another of the group is still shown is only that
// window: it goes (deleted on the next turn), and the others carry on. The
// last one closing is the program quitting, which its window handles.
//
// The default instance of an engine that was given none makes no window.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>
#include <vector>
#include <QtQml/qqmlregistration.h>

#include "shared/qml_services.h"

namespace qv {

class WindowGroup : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit WindowGroup(QObject* parent = nullptr);
    // `makeWindow`: makes and shows another main window.
    WindowGroup(std::function<void()> makeWindow, QObject* parent = nullptr);

    // The New Window command: another window, on the next turn of the event loop.
    Q_INVOKABLE void openWindow();
    // A main window joins the group; it leaves when it is destroyed.
    Q_INVOKABLE void join(QWindow* window);
    // Whether a window of the group other than `window` is shown.
    Q_INVOKABLE bool othersShown(QWindow* window) const;

    // The windows of the group, in the order they joined.
    std::vector<QWindow*> windows() const;
    int count() const { return static_cast<int>(windows().size()); }

signals:
    void countChanged();

private:
    void hidden(QWindow* window);

    std::function<void()> makeWindow_;
    std::vector<QPointer<QWindow>> windows_;
};

// QML's singleton WindowGroup: the instance provided to the engine, or one of the
// engine's own (qml_services.h); never one QML makes by itself.
struct WindowGroupQml {
    Q_GADGET
    QML_FOREIGN(qv::WindowGroup)
    QML_NAMED_ELEMENT(WindowGroup)
    QML_SINGLETON

public:
    static WindowGroup* create(QQmlEngine* engine, QJSEngine*) { return qmlSingleton<WindowGroup>(*engine); }
};

}  // namespace qv
