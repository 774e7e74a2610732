// Pictures of attachments, decoded for the thread's previews. A file comes
// from whoever sent it, so decoding is bounded: at most `maxSide` pixels on
// the longer side, and a picture whose full size would have to be held in
// memory to shrink it (no reduced decoding for its format) is decoded only
// up to a fixed pixel count. Anything else, or anything that fails, gives no
// picture and the attachment stays a file chip. Safe on any thread.
#pragma once

#include <QImage>
#include <QString>
#include <optional>

namespace qv {

// The most pixels a picture may have when it must be decoded whole.
inline constexpr qint64 kMaxWholeDecodePixels = 16'000'000;

// The picture at `path`, turned upright as it says, fitted within maxSide by
// maxSide; nothing when it cannot be decoded within the bounds.
std::optional<QImage> decodePicture(const QString& path, int maxSide);

}  // namespace qv
