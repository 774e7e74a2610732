/*
 * One constant table holds each tint's name and two colours. The lookups by tint index straight
 * into it, the lookup by name scans it, and the pick for a title uses a separate list of eight.
 */
#include "look/tint.h"

#include <cstdint>

namespace qv {

namespace {

struct TintEntry {
    Tint tint;
    const char* name;
    QRgb first;
    QRgb second;
};

// Rows must stand in the order of the Tint enumerators, since entry() uses the enumerator's value
// as the index.
constexpr TintEntry entries[] = {
    {Tint::blue, "blue", qRgb(77, 163, 255), qRgb(28, 111, 240)},
    {Tint::indigo, "indigo", qRgb(123, 131, 255), qRgb(75, 79, 224)},
    {Tint::purple, "purple", qRgb(194, 123, 255), qRgb(138, 63, 232)},
    {Tint::pink, "pink", qRgb(255, 122, 182), qRgb(229, 57, 126)},
    {Tint::red, "red", qRgb(255, 122, 112), qRgb(229, 53, 43)},
    {Tint::orange, "orange", qRgb(255, 178, 89), qRgb(242, 122, 26)},
    {Tint::yellow, "yellow", qRgb(255, 216, 102), qRgb(242, 178, 27)},
    {Tint::green, "green", qRgb(94, 219, 138), qRgb(35, 169, 87)},
    {Tint::teal, "teal", qRgb(94, 215, 224), qRgb(30, 159, 181)},
    {Tint::graphite, "graphite", qRgb(154, 160, 171), qRgb(94, 100, 111)},
};

const TintEntry& entry(Tint tint) {
    return entries[static_cast<int>(tint)];
}

}  // namespace

std::array<QColor, 2> tintColors(Tint tint) {
    return {QColor(entry(tint).first), QColor(entry(tint).second)};
}

QString tintName(Tint tint) {
    return QString::fromLatin1(entry(tint).name);
}

// The match is exact, case included: "Blue" gives nothing.
std::optional<Tint> tintNamed(QStringView name) {
    for (const TintEntry& e : entries)
        if (name == QLatin1String(e.name)) return e.tint;
    return std::nullopt;
}

Tint tintForName(QStringView name) {
    static constexpr Tint picks[] = {Tint::blue,   Tint::indigo, Tint::purple, Tint::pink,
                                     Tint::orange, Tint::teal,   Tint::green,  Tint::red};
    // An empty title keeps 5381, whose low three bits are 5: teal. For "a", 5381 * 33 + 97 =
    // 177670, whose low bits are 6: green.
    std::uint32_t hash = 5381;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t scalar = name[i].unicode();
        // A surrogate pair counts as one scalar; an unpaired surrogate is hashed by its own value.
        if (QChar::isHighSurrogate(scalar) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(name[i].unicode(), name[i + 1].unicode());
            ++i;
        }
        hash = hash * 33u + scalar;
    }
    return picks[hash & 7u];
}

}  // namespace qv
