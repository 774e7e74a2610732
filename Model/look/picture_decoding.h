// Pictures of attachments, decoded for the thread's previews and the export's
// pictures. A file comes from whoever sent it, so decoding is bounded: at most
// `maxSide` pixels on the longer side, and a picture whose full size must be
// held in memory to shrink it (no reduced decoding for its format) is decoded
// only up to a fixed pixel count. A HEIC photo is always made from its full
// image, never from the smaller picture the file may carry: those larger than
// the ordinary bound (a 24 or 48 megapixel phone photo) are decoded one at a
// time through the process's gate. Anything else, or anything that fails,
// gives no picture. Safe on any thread.
#pragma once

#include <QImage>
#include <QString>
#include <mutex>
#include <optional>

namespace qv {

// The most pixels a picture may have when it must be decoded whole, any
// number of them side by side.
inline constexpr qint64 kMaxWholeDecodePixels = 16'000'000;
// The most pixels of a HEIC picture, decoded whole one at a time: a 48
// megapixel phone photo with room to spare.
inline constexpr qint64 kMaxLargeDecodePixels = 64'000'000;

// Lets one large decode run at a time: each holds several hundred megabytes
// until it is shrunk. One per process, shared by every decoder.
class LargeDecodeGate {
public:
    std::unique_lock<std::mutex> enter() { return std::unique_lock(mutex_); }

private:
    std::mutex mutex_;
};

// The picture at `path`, turned upright as it says, fitted within maxSide by
// maxSide; nothing when it cannot be decoded within the bounds.
std::optional<QImage> decodePicture(const QString& path, int maxSide, LargeDecodeGate& gate);

}  // namespace qv
