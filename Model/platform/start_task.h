// The window's start task, run when a window's content is first shown (QML: the
// singleton StartTask, StartTask.run()). In order: the work root is touched
// (its first use in the process empties it), then the steps the application
// added run in the order they were added: listing the backups, then starting
// device polling. A second window runs it again; the work root is not emptied
// again. The default instance of an engine that was given none does nothing.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

namespace qv {

class AppFolders;

class StartTask : public QObject {
    Q_OBJECT
public:
    explicit StartTask(QObject* parent = nullptr);
    StartTask(AppFolders& folders, QObject* parent = nullptr);

    // Adds a step that runs after the work root, after the steps added before.
    void then(std::function<void()> step);

    Q_INVOKABLE void run();

signals:
    void finished();

private:
    AppFolders* folders_ = nullptr;
    std::vector<std::function<void()>> steps_;
};

}  // namespace qv
