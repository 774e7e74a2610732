/*
 * Checks how number fields show and read whole numbers, in an English and an Arabic locale. One
 * test formats numbers and reads them back; the other reads typed texts and compares parse with
 * typable, which differ for unfinished input.
 */
#include "shared/whole_numbers.h"

#include <gtest/gtest.h>

namespace qv::whole_numbers {
namespace {

const QLocale english(QStringLiteral("en-US"));
// Arabic as written in Egypt: Arabic-Indic digits and a minus sign of its own.
const QLocale arabic(QStringLiteral("ar-EG"));

// The round trip below includes 999999999999999, the largest number of 15 digits, which is the
// most that reading accepts.
TEST(WholeNumbers, ShownInTheLocalesDigitsWithoutGrouping) {
    EXPECT_EQ(text(1234567, english), "1234567");
    EXPECT_EQ(text(-37, english), "-37");
    EXPECT_EQ(text(0, english), "0");
    EXPECT_EQ(text(1234567, QLocale(QStringLiteral("de-DE"))), "1234567");
    EXPECT_EQ(text(1234567, arabic), u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667"_qs);
    // What is shown reads back as the same number.
    for (const qint64 n : {qint64(0), qint64(-37), qint64(999'999'999'999'999)})
        for (const auto& locale : {english, arabic}) EXPECT_EQ(parse(text(n, locale), locale), n) << n;
}

TEST(WholeNumbers, ReadFromTheLocalesDigitsOrAsciiOnes) {
    // `typable` is listed apart from `number` because an empty text and a lone sign may stand in
    // the field though they name no number.
    const struct {
        QString text;
        std::optional<qint64> number;
        bool typable;
    } cases[] = {
        {"37", 37, true},
        {"-37", -37, true},
        {"007", 7, true},
        {"-0", 0, true},
        {"999999999999999", 999'999'999'999'999, true},
        {"", std::nullopt, true},  // while typing: empty, or a sign alone
        {"-", std::nullopt, true},
        {"1000000000000000", std::nullopt, false},  // 16 digits
        {"1,234", std::nullopt, false},
        {"1 234", std::nullopt, false},
        {"+3", std::nullopt, false},
        {"3-", std::nullopt, false},
        {"--3", std::nullopt, false},
        {"1.5", std::nullopt, false},
        {"1e3", std::nullopt, false},
        {" 3", std::nullopt, false},
        {u"\u0663\u0667"_qs, std::nullopt, false},  // another locale's digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text, english), c.number) << c.text.toStdString();
        EXPECT_EQ(typable(c.text, english), c.typable) << c.text.toStdString();
    }
    EXPECT_EQ(parse(u"\u0663\u0667"_qs, arabic), 37);
    // ASCII and Arabic-Indic digits may be mixed in one text: 3 is read first, then 7, giving 3 *
    // 10 + 7 = 37.
    EXPECT_EQ(parse(u"3\u0667"_qs, arabic), 37);
    // The sign is taken from the locale, as it may be longer than one character; the next line
    // checks that a plain "-" works too.
    EXPECT_EQ(parse(arabic.negativeSign() + u"\u0663\u0667"_qs, arabic), -37);
    EXPECT_EQ(parse("-37", arabic), -37);
}

}  // namespace
}  // namespace qv::whole_numbers
