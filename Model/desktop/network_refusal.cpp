#include "desktop/network_refusal.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QTimer>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(networkLog, "quorvance.network")

// A reply that ends at once with an error and carries nothing.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(QNetworkReply::ProtocolUnknownError, QStringLiteral("This program does not use the network."));
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(error());
            emit finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class RefusingManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice*) override {
        qCWarning(networkLog) << "refused a request for" << request.url().toString(QUrl::RemoveQuery);
        return new RefusedReply(operation, request, this);
    }
};

class RefusingFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override { return new RefusingManager(parent); }
};

}  // namespace

void refuseNetwork(QQmlEngine& engine) {
    // The engine does not own its factory; one per engine keeps it simple, and
    // it lives as long as the engine through the engine's own child.
    auto* holder = new QObject(&engine);
    auto* factory = new RefusingFactory;
    QObject::connect(holder, &QObject::destroyed, [factory] { delete factory; });
    engine.setNetworkAccessManagerFactory(factory);
}

}  // namespace qv
