// The window's start task, run when a window's content is first shown (QML: the
// singleton StartTask, StartTask.run()). In order: the work root is touched
// (its first use in the process empties it), then the steps the application
// added run in the order they were added: listing the backups, then starting
// device polling. A second window runs it again; the work root is not emptied
// again, and the steps added with once() are skipped. The default instance of
// an engine that was given none does nothing.
#pragma once

#include <QObject>
#include <functional>
#include <vector>
#include <QtQml/qqmlregistration.h>

#include "shared/qml_services.h"

namespace qv {

class AppFolders;

class StartTask : public QObject {
    Q_OBJECT
public:
    explicit StartTask(QObject* parent = nullptr);
    StartTask(AppFolders& folders, QObject* parent = nullptr);

    // Adds a step that runs after the work root, after the steps added before.
    void then(std::function<void()> step);
    // The same, for the first run in the process only.
    void once(std::function<void()> step);

    Q_INVOKABLE void run();

signals:
    void finished();

private:
    struct Step {
        std::function<void()> run;
        bool everyRun = true;
    };
    AppFolders* folders_ = nullptr;
    std::vector<Step> steps_;
    bool ran_ = false;
};

// QML's singleton StartTask: the instance provided to the engine, or one of the
// engine's own (qml_services.h); never one QML makes by itself.
struct StartTaskQml {
    Q_GADGET
    QML_FOREIGN(qv::StartTask)
    QML_NAMED_ELEMENT(StartTask)
    QML_SINGLETON

public:
    static StartTask* create(QQmlEngine* engine, QJSEngine*) { return qmlSingleton<StartTask>(*engine); }
};

}  // namespace qv
