#include "look/emoji_strikes.h"

#include <QtEndian>
#include <cmath>
#include <optional>

namespace qv {

namespace {

// Offsets in the font file (all big-endian), as the font format lays out its tables.
constexpr qsizetype tableCountAt = 4;
constexpr qsizetype tableRecordsAt = 12;
constexpr qsizetype tableRecordSize = 16;
constexpr qsizetype cblcStrikeCountAt = 4;
constexpr qsizetype cblcStrikesAt = 8;
constexpr qsizetype strikeSize = 48;
// In a strike record: the horizontal line metrics' ascender and descender
// (signed bytes), and the strike's pixels per em, vertically.
constexpr qsizetype ascenderAt = 16;
constexpr qsizetype descenderAt = 17;
constexpr qsizetype ppemYAt = 45;

quint32 readU32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 readU16(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// Where the CBLC table lies, when the table directory says so and the table
// fits in the file.
std::optional<std::pair<qsizetype, qsizetype>> cblcTable(const QByteArray& font) {
    if (font.size() < tableRecordsAt) return std::nullopt;
    const qsizetype tables = readU16(font, tableCountAt);
    if (font.size() < tableRecordsAt + tables * tableRecordSize) return std::nullopt;
    for (qsizetype i = 0; i < tables; ++i) {
        const qsizetype record = tableRecordsAt + i * tableRecordSize;
        if (font.mid(record, 4) != "CBLC") continue;
        const qsizetype offset = readU32(font, record + 8);
        const qsizetype length = readU32(font, record + 12);
        if (offset > font.size() || length > font.size() - offset) return std::nullopt;
        return std::pair{offset, length};
    }
    return std::nullopt;
}

}  // namespace

QByteArray withStrikesScaledByTheirEm(QByteArray font) {
    const auto table = cblcTable(font);
    if (!table) return font;
    const auto [offset, length] = *table;
    if (length < cblcStrikesAt) return font;
    const qsizetype strikes = readU32(font, offset + cblcStrikeCountAt);
    if (strikes > (length - cblcStrikesAt) / strikeSize) return font;
    for (qsizetype i = 0; i < strikes; ++i) {
        char* strike = font.data() + offset + cblcStrikesAt + i * strikeSize;
        const int ascender = static_cast<qint8>(strike[ascenderAt]);
        // Some fonts write the descender as a positive number.
        const int descender = -std::abs(static_cast<int>(static_cast<qint8>(strike[descenderAt])));
        const int line = ascender - descender;
        const int ppem = static_cast<quint8>(strike[ppemYAt]);
        if (line <= 0 || ppem == 0 || line == ppem) continue;
        const int scaledAscender = static_cast<int>(std::lround(double(ascender) * ppem / line));
        if (scaledAscender > 127 || scaledAscender - ppem < -128) continue;
        strike[ascenderAt] = static_cast<char>(scaledAscender);
        strike[descenderAt] = static_cast<char>(scaledAscender - ppem);
    }
    return font;
}

}  // namespace qv
