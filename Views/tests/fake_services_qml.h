// The tests' fakes of the engine's services as QML singletons of
// Quorvance.Testing: FolderChooser (the folder chooser the views ask, which
// answers when a test says) and FakePlatform (the Platform the views call,
// with the calls it recorded). Each is the instance the program provided to
// the engine (provideToQml); null when the program provided another kind.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "shared/qml_services.h"
#include "testing/fake_folder_chooser.h"
#include "testing/fake_platform_services.h"

namespace qv {

struct FakeFolderChooserQml {
    Q_GADGET
    QML_FOREIGN(qv::FakeFolderChooser)
    QML_NAMED_ELEMENT(FolderChooser)
    QML_SINGLETON

public:
    static FakeFolderChooser* create(QQmlEngine* engine, QJSEngine*) {
        return qobject_cast<FakeFolderChooser*>(qmlSingleton<FolderChooser>(*engine));
    }
};

struct FakePlatformServicesQml {
    Q_GADGET
    QML_FOREIGN(qv::FakePlatformServices)
    QML_NAMED_ELEMENT(FakePlatform)
    QML_SINGLETON

public:
    static FakePlatformServices* create(QQmlEngine* engine, QJSEngine*) {
        return qobject_cast<FakePlatformServices*>(qmlSingleton<PlatformServices>(*engine));
    }
};

}  // namespace qv
