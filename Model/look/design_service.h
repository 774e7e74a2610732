// What the shared QML components take from C++ (QML: the singleton Design): tints
// by name, avatar initials, icon glyphs, the fonts, and point sizes for the
// fractional pixel sizes the window is laid out in.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "shared/qml_services.h"

namespace qv {

class DesignService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString textFont READ textFont CONSTANT)
    Q_PROPERTY(QString monoFont READ monoFont CONSTANT)
    Q_PROPERTY(QString symbolFont READ symbolFont CONSTANT)

public:
    explicit DesignService(QObject* parent = nullptr);

    QString textFont() const;
    QString monoFont() const;
    QString symbolFont() const;

    // The tint of a title, by name ("teal").
    Q_INVOKABLE QString tintForName(const QString& title) const;
    // The two stops of a tint; graphite's for an unknown name.
    Q_INVOKABLE QVariantList tintColors(const QString& tint) const;
    Q_INVOKABLE QString initials(const QString& title) const;
    Q_INVOKABLE QString glyph(const QString& symbol) const;
    // A font point size that draws text `pixels` device-independent pixels
    // high (font.pixelSize takes whole pixels only).
    Q_INVOKABLE qreal points(qreal pixels) const;
    // How the platform writes a shortcut, given as a standard key (StandardKey.Open
    // gives "Ctrl+O") or as a sequence ("Ctrl+E"); empty for anything else.
    Q_INVOKABLE QString keyText(const QVariant& shortcut) const;

private:
    qreal pointsPerPixel_ = 0.75;
};

// QML's singleton Design: the instance provided to the engine, or one of the
// engine's own (qml_services.h); never one QML makes by itself.
struct DesignServiceQml {
    Q_GADGET
    QML_FOREIGN(qv::DesignService)
    QML_NAMED_ELEMENT(Design)
    QML_SINGLETON

public:
    static DesignService* create(QQmlEngine* engine, QJSEngine*) { return qmlSingleton<DesignService>(*engine); }
};

}  // namespace qv
