/*
 * Offers the look's fonts, tints, initials, glyphs, sizes and shortcut texts to QML, mostly by
 * handing each call to the helpers in look/. Tints cross this border as names and their colours as
 * a pair.
 */
#include "look/design_service.h"

#include <QColor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>

#include "look/app_fonts.h"
#include "look/initials.h"
#include "look/symbols.h"
#include "look/tint.h"

namespace qv {

DesignService::DesignService(QObject* parent) : QObject(parent) {
    // The scale is taken once, here, from the primary screen. At 96 dots per inch it is 72 / 96 =
    // 0.75, so points(13) gives 9.75. With no screen the member's initial value stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal dpi = screen->logicalDotsPerInchY();
        if (dpi > 0) pointsPerPixel_ = 72.0 / dpi;
    }
}

QString DesignService::textFont() const { return textFontFamily(); }
QString DesignService::monoFont() const { return monoFontFamily(); }
QString DesignService::symbolFont() const { return symbolFontFamily(); }

QString DesignService::tintForName(const QString& title) const {
    return tintName(qv::tintForName(QStringView(title)));
}

QVariantList DesignService::tintColors(const QString& tint) const {
    // A name that matches no tint gets graphite.
    const auto colors = qv::tintColors(tintNamed(tint).value_or(Tint::graphite));
    return {colors[0], colors[1]};
}

QString DesignService::initials(const QString& title) const { return avatarInitials(title); }

QString DesignService::glyph(const QString& symbol) const { return symbolGlyph(symbol); }

qreal DesignService::points(qreal pixels) const { return pixels * pointsPerPixel_; }

QString DesignService::keyText(const QVariant& shortcut) const {
    QKeySequence sequence;
    // Strings are tested first, because one made of digits would also convert to a number and be
    // taken for a standard key. A value of neither kind leaves the sequence empty.
    if (shortcut.typeId() == QMetaType::QString)
        sequence = QKeySequence(shortcut.toString(), QKeySequence::PortableText);
    else if (bool isNumber = false; shortcut.toInt(&isNumber), isNumber)
        sequence = QKeySequence(static_cast<QKeySequence::StandardKey>(shortcut.toInt()));
    return sequence.toString(QKeySequence::NativeText);
}

}  // namespace qv
