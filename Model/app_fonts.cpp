/*
 * Loads the program's fonts from fixed system paths and makes the text family the application
 * font, with the emoji font as a substitute for both families. The font work happens in the first
 * call of loadAppFonts, which needs a running QGuiApplication.
 */
#include "app_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(fontLog, "quorvance.fonts")

const char* const fontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

}  // namespace

QString textFontFamily() {
    return QStringLiteral("Inter");
}

QString monoFontFamily() {
    return QStringLiteral("JetBrains Mono");
}

QStringList loadAppFonts() {
    static bool loaded = false;
    if (loaded) return {};
    // Set before the loading, so a font that failed is not tried again. A second call returns an
    // empty list even when the first reported missing files.
    loaded = true;
    QStringList missing;
    for (const char* file : fontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) missing.append(QString::fromLatin1(file));
    }
    if (!missing.isEmpty()) qCWarning(fontLog) << "fonts not loaded:" << missing;
    // Emoji in names and messages come from the colour emoji font rather than
    // whatever the system would pick.
    QFont::insertSubstitution(textFontFamily(), QStringLiteral("Noto Color Emoji"));
    QFont::insertSubstitution(monoFontFamily(), QStringLiteral("Noto Color Emoji"));
    QFont font(textFontFamily());
    // 13 pixels at 96 dots per inch, in points: 13 * 72 / 96 = 9.75.
    font.setPointSizeF(13 * 72.0 / 96.0);
    QGuiApplication::setFont(font);
    return missing;
}

}  // namespace qv
