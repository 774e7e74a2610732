// Whether the window is drawn in its dark or light appearance (QML: the singleton
// Appearance). It follows the application palette (a dark window colour means
// the desktop asked for dark) and, once followDesktop() was called, the
// desktop's own light or dark preference, which wins where the desktop states
// one. Screenshots and tests set it explicitly, which stops the following.
// Only the colours read it; views never do.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "shared/qml_services.h"

namespace qv {

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)

public:
    explicit Appearance(QObject* parent = nullptr);

    bool dark() const { return dark_; }
    void setDark(bool dark);

    // Asks the desktop (its settings portal on the session bus, or on the
    // given bus) for its preference, without waiting, and follows its changes.
    void followDesktop();
    void followDesktop(QDBusConnection bus);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void desktopSettingChanged(const QDBusMessage& signal);

private:
    void follow();
    void applyDesktopScheme(const QVariant& value);

    bool dark_ = false;
    bool fixed_ = false;
    // The desktop's "color-scheme": 0 no preference, 1 dark, 2 light.
    uint desktopScheme_ = 0;
};

// QML's singleton Appearance: the instance provided to the engine, or one of the
// engine's own (qml_services.h); never one QML makes by itself.
struct AppearanceQml {
    Q_GADGET
    QML_FOREIGN(qv::Appearance)
    QML_NAMED_ELEMENT(Appearance)
    QML_SINGLETON

public:
    static Appearance* create(QQmlEngine* engine, QJSEngine*) { return qmlSingleton<Appearance>(*engine); }
};

}  // namespace qv
