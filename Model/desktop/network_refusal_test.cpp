#include "desktop/network_refusal.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>

namespace qv {
namespace {

// Loads a rich text that names an image on a local server and reports whether
// the server was asked for it.
bool richTextImageFetched(bool refused, int boundMs) {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    QQmlEngine engine;
    if (refused) refuseNetwork(engine);
    QQmlComponent component(&engine);
    const QString url = QStringLiteral("http://127.0.0.1:%1/p.png").arg(server.serverPort());
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: \"<b>x</b><img src='%1'>\" }")
                          .arg(url)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> text(component.create());
    EXPECT_TRUE(text) << component.errorString().toStdString();
    // A connection may be taken while events are processed, not only while
    // waiting for one, and then waiting for another one would miss it.
    bool asked = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&asked] { asked = true; });
    QElapsedTimer waited;
    waited.start();
    while (!asked && waited.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!asked && server.waitForNewConnection(20)) asked = true;
    }
    return asked || server.hasPendingConnections();
}

TEST(NetworkRefusal, AnEngineThatRefusesSendsNoRequest) {
    // Without the refusal the engine does fetch the image: the test can see it.
    EXPECT_TRUE(richTextImageFetched(false, 10000));
    EXPECT_FALSE(richTextImageFetched(true, 2000));
}

}  // namespace
}  // namespace qv
