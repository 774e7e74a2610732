/*
 * Loads the window's fonts from fixed paths, adds the colour emoji font behind both text families
 * and sets the application's default font. It needs a running QGuiApplication, as Qt's font
 * database does. A file that fails to load is logged and returned, but does not stop the rest.
 */
#include "look/app_fonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "look/emoji_strikes.h"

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
};
const char* const emojiFontFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// The emoji font's pictures drawn at the size of the text around them.
bool loadEmojiFont() {
    // The font goes through memory rather than by path because its data is altered before Qt sees
    // it.
    QFile file(QString::fromLatin1(emojiFontFile));
    if (!file.open(QIODevice::ReadOnly)) return false;
    return QFontDatabase::addApplicationFontFromData(withStrikesScaledByTheirEm(file.readAll())) >= 0;
}

}  // namespace

QString textFontFamily() {
    return QStringLiteral("Inter");
}

QString monoFontFamily() {
    return QStringLiteral("JetBrains Mono");
}

QStringList loadAppFonts() {
    // The work is done once per process. Later calls return an empty list even if the first one
    // had files missing, so only the first result tells what failed.
    static bool loaded = false;
    if (loaded) return {};
    loaded = true;
    QStringList missing;
    for (const char* file : fontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) missing.append(QString::fromLatin1(file));
    }
    if (!loadEmojiFont()) missing.append(QString::fromLatin1(emojiFontFile));
    if (!missing.isEmpty()) qCWarning(fontLog) << "fonts not loaded:" << missing;
    // Emoji in names and messages come from the colour emoji font rather than
    // whatever the system would pick.
    QFont::insertSubstitution(textFontFamily(), QStringLiteral("Noto Color Emoji"));
    QFont::insertSubstitution(monoFontFamily(), QStringLiteral("Noto Color Emoji"));
    QFont font(textFontFamily());
    // Converts 13 pixels at 96 to the inch into points, 72 to the inch: 13 * 72 / 96 = 9.75.
    font.setPointSizeF(13 * 72.0 / 96.0);
    QGuiApplication::setFont(font);
    return missing;
}

}  // namespace qv
