/*
 * Loads small QML texts into a real engine while a watch lives, and checks what was kept. The
 * first test goes through kinds of message, the second puts a recording handler beneath the watch
 * to see messages pass through, and the third puts a silent one above it, so that only the
 * engine's signal can report.
 */
#include "process/qml_warning_watch.h"

#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <gtest/gtest.h>

namespace {

// This category has none of the prefixes that the watch takes for QML, so its warnings must not be
// kept.
Q_LOGGING_CATEGORY(otherLog, "qv.other")

// Loads `qml` as a root component given `properties`, as the window programs
// load theirs.
void load(QQmlApplicationEngine& engine, const QByteArray& qml, const QVariantMap& properties = {}) {
    // Must come before loadData(), since initial properties are applied while the root object is
    // created.
    engine.setInitialProperties(properties);
    // The URL only names the text, as the source that warnings mention; the content comes from the
    // bytes given.
    engine.loadData(qml, QUrl(QStringLiteral("qrc:/watched/Probe.qml")));
}

TEST(QmlWarningWatch, KeepsEveryKindOfQmlWarningAndNothingElse) {
    struct Case {
        const char* what;
        QByteArray qml;
        QVariantMap properties;
        const char* kept;  // a part of the warning kept; null: nothing kept
    };
    const Case cases[] = {
        {"type error", "import QtQml\nQtObject { Component.onCompleted: { const a = null; a.b = 1 } }", {}, "TypeError"},
        {"reference error", "import QtQml\nQtObject { property int n: missingName + 1 }", {}, "ReferenceError"},
        {"read of undefined", "import QtQml\nQtObject { property var a; property int n: a.length }", {},
         "Cannot read property"},
        {"binding loop", "import QtQuick\nItem { width: height + 1; height: width + 1 }", {}, "Binding loop"},
        {"console.warn", "import QtQml\nQtObject { Component.onCompleted: console.warn('odd') }", {}, "odd"},
        {"undeclared initial property", "import QtQml\nQtObject { }", {{QStringLiteral("appModel"), 1}},
         "appModel"},
        {"console.log", "import QtQml\nQtObject { Component.onCompleted: console.log('fine') }", {}, nullptr},
        {"clean object", "import QtQml\nQtObject { property int n: 2 }", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList seen;
        {
            // Declared before the engine, so it is destroyed after it and also hears warnings from
            // the teardown. The block's end frees the place for the next case's watch, as two may
            // not live at once.
            qv::QmlWarningWatch watch([&](const QString& warning) { seen << warning; });
            QQmlApplicationEngine engine;
            load(engine, c.qml, c.properties);
            // The callback and the stored list must agree in content and order.
            EXPECT_EQ(watch.warnings(), seen);
        }
        if (c.kept) {
            ASSERT_FALSE(seen.isEmpty());
            EXPECT_TRUE(seen.join('\n').contains(QLatin1String(c.kept))) << seen.join('\n').toStdString();
        } else {
            EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
        }
    }
}

TEST(QmlWarningWatch, LeavesOtherMessagesAloneAndPassesEveryMessageOn) {
    // A message handler is a plain function, so the lambda can capture nothing and reaches only a
    // static list. The list outlives the test and is cleared in case the test is repeated.
    static QStringList passedOn;
    passedOn.clear();
    const QtMessageHandler outer = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { passedOn << message; });
    QStringList kept;
    {
        // Created after the recording handler, which thereby becomes the one the watch passes
        // messages on to.
        qv::QmlWarningWatch watch([&](const QString& warning) { kept << warning; });
        qWarning("the disk is full");
        qCWarning(otherLog) << "a device went away";
        QQmlApplicationEngine engine;
        load(engine, "import QtQml\nQtObject { Component.onCompleted: { const a = null; a.b = 1 } }");
    }
    // The watch has already put the recording handler back, so this restores the one from before
    // the test.
    qInstallMessageHandler(outer);
    // Three warnings go in, and only the TypeError counts as QML.
    EXPECT_EQ(kept.size(), 1) << kept.join('\n').toStdString();
    EXPECT_TRUE(passedOn.contains(QStringLiteral("the disk is full")));
    EXPECT_TRUE(passedOn.contains(QStringLiteral("a device went away")));
    EXPECT_TRUE(passedOn.join('\n').contains(QStringLiteral("TypeError")));
}

TEST(QmlWarningWatch, KeepsWhatAWatchedEngineReportsWhileAnotherHandlerIsInstalled) {
    // The engine's connection calls into the watch, so the watch must outlive the engine.
    qv::QmlWarningWatch watch;
    QQmlApplicationEngine engine;
    watch.watch(engine);
    // Replaces the watch's handler and swallows messages, leaving the warnings signal as the only
    // way to the watch.
    const QtMessageHandler own = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    load(engine, "import QtQml\nQtObject { property int n: missingName + 1 }");
    qInstallMessageHandler(own);
    ASSERT_EQ(watch.warnings().size(), 1);
    EXPECT_TRUE(watch.warnings().first().contains(QStringLiteral("ReferenceError")));
}

}  // namespace
