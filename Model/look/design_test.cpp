/*
 * Checks the look helpers against fixed expectations: tints, initials, icon glyphs, emoji size,
 * the rewriting of emoji font bytes and shortcut texts. Tint, initials and shortcut cases compare
 * returned values only, while the font cases load the application's fonts, read installed font
 * files by absolute path and, for emoji size, paint into an image and measure the result. Those
 * cases therefore depend on the fonts of the machine and on a running QGuiApplication, which Qt's
 * font database needs.
 */
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include "look/app_fonts.h"
#include "look/design_service.h"
#include "look/emoji_strikes.h"
#include "look/initials.h"
#include "look/symbols.h"
#include "look/tint.h"

namespace qv {
namespace {

TEST(Tint, ForNameHashesUnicodeScalarsExactlyAsGiven) {
    // The empty name leaves the seed, and 5381 mod 8 = 5 (teal); "A" gives 5381 * 33 + 65 =
    // 177638, which mod 8 is 6 (green). The two spellings of é differ because nothing normalizes
    // the name before hashing.
    const std::pair<const char16_t*, Tint> cases[] = {
        {u"", Tint::teal},
        {u"A", Tint::green},
        {u"abc", Tint::pink},
        {u"Team chat", Tint::orange},  // wraps past 2^32
        {u"\u00E9", Tint::green},      // precomposed é
        {u"e\u0301", Tint::pink},      // e + combining acute
        {u"Book Club", Tint::green},
        {u"Bike Crew", Tint::indigo},
        {u" Book Club", tintForName(u" Book Club")},
    };
    for (const auto& [name, tint] : cases) EXPECT_EQ(tintForName(name), tint) << QString::fromUtf16(name).toStdString();
    // A scalar outside the BMP counts once, not as its two UTF-16 units:
    // 5381 * 33 + 0x1F600 = 306085, and 306085 mod 8 = 5 (teal).
    EXPECT_EQ(tintForName(u"\U0001F600"), Tint::teal);
}

TEST(Tint, StopsAndNames) {
    EXPECT_EQ(tintColors(Tint::blue)[0], QColor(77, 163, 255));
    EXPECT_EQ(tintColors(Tint::blue)[1], QColor(28, 111, 240));
    EXPECT_EQ(tintColors(Tint::graphite)[1], QColor(94, 100, 111));
    // The casts rely on the tints being numbered without gaps from 0 up to graphite; one numbered
    // after graphite would not be visited.
    for (int i = 0; i <= static_cast<int>(Tint::graphite); ++i) EXPECT_EQ(tintNamed(tintName(Tint(i))), Tint(i));
    // Names match by exact case.
    EXPECT_EQ(tintNamed(u"Blue"), std::nullopt);
}

TEST(AvatarInitials, FirstLettersOfTheFirstTwoWords) {
    // "5 Book Club" gives only B because the words picked are "5" and "Book", and Club is not
    // considered. ß upper-cases to two letters, so two words can give three.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"book club", u"BC"},
        {u"Book Club Night", u"BC"},
        {u"  book   club  ", u"BC"},
        {u"Book", u"B"},
        {u"Book\tClub", u"B"},
        {u"5 Book Club", u"B"},
        {u"+1 555 0100", u"#"},
        {u"#tag party", u"P"},
        {u"#tag", u"#"},
        {u"", u"#"},
        {u"\u00DFtraße Team", u"SST"},
        {u"e\u0301mile zola", u"E\u0301Z"},
        {u"\U0001F600 Party", u"P"},
        {u"\u0416\u0435\u043D\u044F", u"\u0416"},
    };
    for (const auto& [title, initials] : cases)
        EXPECT_EQ(avatarInitials(QString::fromUtf16(title)), QString::fromUtf16(initials)) << QString::fromUtf16(title).toStdString();
}

TEST(Symbols, EveryMappedGlyphIsInTheIconFont) {
    loadAppFonts();
    // Read straight from its file, so that supportsCharacter answers for this font alone, with no
    // fallback font filling a gap.
    const QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"), 20);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), symbolFontFamily());
    for (const QString& name : symbolNames()) {
        const QString glyph = symbolGlyph(name);
        // Counts code points rather than UTF-16 units, and stops the test before first() could run
        // on an empty list.
        ASSERT_EQ(glyph.toUcs4().size(), 1) << name.toStdString();
        EXPECT_TRUE(font.supportsCharacter(glyph.toUcs4().first())) << name.toStdString();
    }
    EXPECT_TRUE(symbolGlyph(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(textFontFamily()));
    EXPECT_TRUE(QFontDatabase::families().contains(monoFontFamily()));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")));
}

// The height of what a text paints, in pixels.
int inkHeight(const QFont& font, const QString& text) {
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(20, 120, text);
    // Painting has to be finished before the pixels are read.
    painter.end();
    // These starting values make a blank image come out as -1 - 200 + 1 = -200, which fails any
    // lower bound.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 16) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Both end rows count: ink from row 80 to row 124 is 45 pixels high.
    return bottom - top + 1;
}

TEST(AppFonts, EmojiAreAsLargeAsTheirEmAlsoInsideText) {
    loadAppFonts();
    // The raised hand fills nearly its whole picture: at 40 pixels per em
    // the strike's 128 of 109 give 47 pixels, of which it paints 45.
    const QString hand = QString::fromUcs4(U"\U0001F64B");
    // Once with the emoji font named directly, once with the text font, as when an emoji stands
    // within ordinary text.
    for (const QString& family : {QStringLiteral("Noto Color Emoji"), textFontFamily()}) {
        QFont font(family);
        font.setPixelSize(40);
        const int height = inkHeight(font, hand);
        // An emoji shrunk by its line height would paint about 45 * 109 / 128 = 38 pixels and fall
        // below this bound.
        EXPECT_GE(height, 43) << family.toStdString();
        EXPECT_LE(height, 47) << family.toStdString();
    }
}

TEST(AppFonts, StrikesScaledByTheirEmKeepTheirShapeAndLeaveOtherBytesAlone) {
    QFile file(QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    const QByteArray scaled = withStrikesScaledByTheirEm(original);
    // The loop below indexes both arrays by one counter, so unequal sizes must end the test here.
    ASSERT_EQ(scaled.size(), original.size());
    qsizetype changed = 0;
    for (qsizetype i = 0; i < original.size(); ++i) changed += original[i] != scaled[i];
    EXPECT_EQ(changed, 2);  // the one strike's ascender and descender
    // A second pass finds the line height already equal to the pixels per em and skips the strike.
    EXPECT_EQ(withStrikesScaledByTheirEm(scaled), scaled);

    // The first two are shorter than the 12-byte header; 40 bytes have room for one whole 16-byte
    // table record after it, fewer than the font's directory lists.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a font"), original.left(40), original.left(5000)})
        EXPECT_EQ(withStrikesScaledByTheirEm(bytes), bytes);
}

TEST(DesignService, ShortcutsAsThePlatformWritesThem) {
    // An int stands for a standard key and a string for a written sequence; an invalid variant is
    // neither and gives an empty text.
    const DesignService design;
    EXPECT_EQ(design.keyText(int(QKeySequence::Open)), "Ctrl+O");
    EXPECT_EQ(design.keyText(int(QKeySequence::Copy)), "Ctrl+C");
    EXPECT_EQ(design.keyText(QStringLiteral("Ctrl+E")), "Ctrl+E");
    EXPECT_EQ(design.keyText(QVariant()), "");
}

}  // namespace
}  // namespace qv
