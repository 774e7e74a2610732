// How the QML of one engine finds its service objects (platform actions, text
// formats, appearance, start task): whoever creates the engine may provide its
// own instance before loading QML; otherwise the engine makes a default one.
// Tests and screenshots provide fakes or fixed ones this way, without any
// process-wide state.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace qv {

namespace detail {
QObject* providedObject(QQmlEngine& engine, const char* key);
void setProvidedObject(QQmlEngine& engine, const char* key, QObject* object);
}  // namespace detail

// `object` stays owned by the caller and must outlive the engine.
template <typename Service>
void provideToQml(QQmlEngine& engine, Service* object) {
    detail::setProvidedObject(engine, Service::staticMetaObject.className(), object);
}

// The engine's instance of `Service`, made (owned by the engine) when none was provided.
template <typename Service>
Service* qmlService(QQmlEngine& engine) {
    const char* key = Service::staticMetaObject.className();
    if (auto* object = qobject_cast<Service*>(detail::providedObject(engine, key))) return object;
    auto* object = new Service(&engine);
    detail::setProvidedObject(engine, key, object);
    return object;
}

// The instance QML's singleton `Service` stands for in `engine`; C++ keeps it.
template <typename Service>
Service* qmlSingleton(QQmlEngine& engine) {
    Service* service = qmlService<Service>(engine);
    QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
    return service;
}

}  // namespace qv
