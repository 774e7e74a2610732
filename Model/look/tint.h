// The ten two-stop gradients that colour icon tiles, avatars and file chips, and
// the stable tint that a conversation title gets.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace qv {

enum class Tint { blue, indigo, purple, pink, red, orange, yellow, green, teal, graphite };

// First stop (the lighter, drawn at the top) then second stop. Tints do not
// follow the light or dark appearance.
std::array<QColor, 2> tintColors(Tint tint);

// The tint's lower-case name, as QML names it ("blue").
QString tintName(Tint tint);
std::optional<Tint> tintNamed(QStringView name);

// A title's tint: a 32-bit djb2 hash (h * 33 + c, from 5381) over the title's
// Unicode scalars exactly as given, picking one of eight tints by its low three
// bits. Yellow and graphite are never picked.
Tint tintForName(QStringView name);

}  // namespace qv
