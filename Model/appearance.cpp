/*
 * Works out dark or light from the application palette, at construction and again when the palette
 * changes, until setDark fixes the value.
 */
#include "appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace qv {

Appearance::Appearance(QObject* parent) : QObject(parent) {
    if (qApp) qApp->installEventFilter(this);
    followPalette();
}

void Appearance::setDark(bool dark) {
    // Set even when the value stays the same, so later palette changes are ignored.
    fixed_ = true;
    if (dark_ == dark) return;
    dark_ = dark;
    emit darkChanged();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) followPalette();
    return QObject::eventFilter(watched, event);
}

void Appearance::followPalette() {
    if (fixed_) return;
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    if (dark_ == dark) return;
    dark_ = dark;
    emit darkChanged();
}

}  // namespace qv
