#include "process/qml_warning_watch.h"

#include <QQmlEngine>
#include <QQmlError>
#include <atomic>
#include <cstdio>

namespace qv {

namespace {

// The watch that the installed handler reports to. Qt's message handler is a
// plain function for the whole process, so the watch it serves is too.
std::atomic<QmlWarningWatch*> activeWatch{nullptr};

bool isWarningOrWorse(QtMsgType type) {
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

}  // namespace

QmlWarningWatch::QmlWarningWatch(std::function<void(const QString&)> onWarning) : onWarning_(std::move(onWarning)) {
    QmlWarningWatch* none = nullptr;
    if (!activeWatch.compare_exchange_strong(none, this)) qFatal("only one QmlWarningWatch may live at a time");
    previous_ = qInstallMessageHandler(&QmlWarningWatch::handle);
}

QmlWarningWatch::~QmlWarningWatch() {
    qInstallMessageHandler(previous_.load());
    activeWatch.store(nullptr);
}

void QmlWarningWatch::watch(QQmlEngine& engine) {
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors)
            if (isWarningOrWorse(error.messageType())) keep(error.toString());
    });
}

QStringList QmlWarningWatch::warnings() const {
    std::lock_guard guard(mutex_);
    return warnings_;
}

bool QmlWarningWatch::isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!isWarningOrWorse(type)) return false;
    // Messages of QML code (console.warn) and of the QML and Quick modules.
    const QLatin1StringView category(context.category ? context.category : "");
    if (category == QLatin1StringView("qml") || category == QLatin1StringView("js") ||
        category.startsWith(QLatin1StringView("qt.qml")) || category.startsWith(QLatin1StringView("qt.quick")))
        return true;
    // The engine logs its warnings with the QML file as the message's file.
    const QLatin1StringView file(context.file ? context.file : "");
    if (file.endsWith(QLatin1StringView(".qml")) || file.endsWith(QLatin1StringView(".js")) ||
        file.endsWith(QLatin1StringView(".mjs")))
        return true;
    for (const char* mark : {".qml:", "QML ", "QQml", "Binding loop", "TypeError", "ReferenceError",
                             "Cannot read property", "initial properties"})
        if (message.contains(QLatin1StringView(mark))) return true;
    return false;
}

void QmlWarningWatch::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QmlWarningWatch* watch = activeWatch.load();
    if (!watch) return;
    if (isQmlWarning(type, context, message)) watch->keep(message);
    if (const QtMessageHandler previous = watch->previous_.load()) previous(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(message));  // logged while the watch was being installed
}

void QmlWarningWatch::keep(const QString& warning) {
    {
        std::lock_guard guard(mutex_);
        warnings_.append(warning);
    }
    if (onWarning_) onWarning_(warning);
}

}  // namespace qv
