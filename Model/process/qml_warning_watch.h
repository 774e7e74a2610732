// QML warnings as faults, for the programs that check the window (the view
// and journey tests, the screenshot program). While a QmlWarningWatch lives it
// is the process's message handler: every QML warning (failed initial
// properties, TypeError, ReferenceError, binding loops, "Cannot read
// property", anything logged from QML code) is kept and handed to its
// callback. Every message, kept or not, still reaches the handler installed
// before, so the output stays as it was.
#pragma once

#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>

class QQmlEngine;

namespace qv {

class QmlWarningWatch {
public:
    // `onWarning` runs on the thread that logged the warning. One watch at a
    // time.
    explicit QmlWarningWatch(std::function<void(const QString&)> onWarning = {});
    // Puts back the handler that was installed before.
    ~QmlWarningWatch();
    QmlWarningWatch(const QmlWarningWatch&) = delete;
    QmlWarningWatch& operator=(const QmlWarningWatch&) = delete;

    // Also keeps what `engine` reports through its own warnings signal: for a
    // program whose message handler is taken over by someone else for a time
    // (Qt Quick Test's, while its test cases run).
    void watch(QQmlEngine& engine);

    // Every QML warning seen so far, in order.
    QStringList warnings() const;

    // Whether a logged message is a QML warning.
    static bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void keep(const QString& warning);

    std::function<void(const QString&)> onWarning_;
    std::atomic<QtMessageHandler> previous_{nullptr};
    mutable std::mutex mutex_;
    QStringList warnings_;
};

}  // namespace qv
