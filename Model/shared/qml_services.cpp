/*
 * Stores each service pointer as a dynamic property on the engine itself, so engines do not share
 * instances; looking up a key that was never set gives null.
 */
#include "shared/qml_services.h"

#include <QByteArray>
#include <QVariant>

namespace qv::detail {

namespace {
QByteArray propertyName(const char* key) {
    return QByteArray("qvService_") + key;
}
}  // namespace

QObject* providedObject(QQmlEngine& engine, const char* key) {
    return engine.property(propertyName(key).constData()).value<QObject*>();
}

void setProvidedObject(QQmlEngine& engine, const char* key, QObject* object) {
    engine.setProperty(propertyName(key).constData(), QVariant::fromValue(object));
}

}  // namespace qv::detail
