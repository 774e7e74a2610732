/*
 * Decodes a picture through the shared gate, flattens it onto white and returns it as JPEG bytes,
 * with an empty result for a failed decode or write.
 */
#include "export/export_previewer.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <climits>


namespace qv {

std::optional<core_client::Bytes> previewJpeg(const QString& path, std::uint32_t maxPixels, LargeDecodeGate& gate) {
    if (maxPixels == 0) return std::nullopt;
    // Capped before the cast, as a larger unsigned value would not fit an int.
    const int maxSide = static_cast<int>(std::min<std::uint32_t>(maxPixels, INT_MAX));
    const std::optional<QImage> picture = decodePicture(path, maxSide, gate);
    if (!picture || picture->isNull()) return std::nullopt;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    // JPEG has no alpha: transparent parts go on white, as a page shows them.
    QImage opaque(picture->size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is written, so that painting is
        // complete by then.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, *picture);
    }
    if (!writer.write(opaque)) return std::nullopt;
    return core_client::Bytes(encoded.begin(), encoded.end());
}

std::optional<core_client::Bytes> ExportPreviewer::preview_jpeg(const std::string& path, std::uint32_t maxPixels) {
    return previewJpeg(QFile::decodeName(path.c_str()), maxPixels, *gate_);
}

}  // namespace qv
