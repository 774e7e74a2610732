// The window's few actions on the desktop around it: show a folder or file in the
// file manager, open a file in its default application, put a text
// on the clipboard. Every view goes through this one object (QML: the singleton
// Platform in Quorvance.Models), so tests swap in a recording fake and never
// start another program (qv::provideToQml).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shared/qml_services.h"

namespace qv {

class PlatformServices : public QObject {
    Q_OBJECT
    // Whether the system has a settings page that grants this program access to
    // protected folders. There is none on Linux, so the action is hidden there.
    Q_PROPERTY(bool canOpenPrivacySettings READ canOpenPrivacySettings CONSTANT)

public:
    explicit PlatformServices(QObject* parent = nullptr);

    bool canOpenPrivacySettings() const;

    // Opens the folder that holds `path` (a file or a folder) in the file manager.
    Q_INVOKABLE virtual void reveal(const QString& path);
    // Opens a local file in its default application.
    Q_INVOKABLE virtual void openFile(const QString& path);
    Q_INVOKABLE virtual void copyText(const QString& text);
    // Opens the system's privacy settings; does nothing where there are none.
    Q_INVOKABLE virtual void openPrivacySettings();
};

// QML's singleton Platform: the instance provided to the engine, or one of the
// engine's own (qml_services.h); never one QML makes by itself.
struct PlatformServicesQml {
    Q_GADGET
    QML_FOREIGN(qv::PlatformServices)
    QML_NAMED_ELEMENT(Platform)
    QML_SINGLETON

public:
    static PlatformServices* create(QQmlEngine* engine, QJSEngine*) { return qmlSingleton<PlatformServices>(*engine); }
};

}  // namespace qv
