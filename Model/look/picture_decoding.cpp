#include "look/picture_decoding.h"

#include <QFile>
#include <QImageReader>
#include <libheif/heif.h>
#include <memory>

namespace qv {

namespace {

QImage fitted(const QImage& image, int maxSide) {
    if (image.width() <= maxSide && image.height() <= maxSide) return image;
    return image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool isHeif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(64);
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), static_cast<int>(head.size())) ==
           heif_filetype_yes_supported;
}

struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleRelease>;

void releaseHeifImage(void* image) { heif_image_release(static_cast<heif_image*>(image)); }

// Multiplies each pixel's colour by its alpha in place, as Qt's smooth
// scaling wants it, so that no second full-size copy is made.
void premultiply(uchar* data, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        uchar* pixel = data + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x, pixel += 4) {
            const unsigned alpha = pixel[3];
            for (int c = 0; c < 3; ++c) pixel[c] = uchar((pixel[c] * alpha + 127) / 255);
        }
    }
}

std::optional<QImage> decodeHeifImage(const heif_image_handle* handle, int maxSide) {
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_image* raw = nullptr;
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->ignore_transformations = 0;
    const heif_error error = heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok) return std::nullopt;
    const int width = heif_image_get_width(raw, heif_channel_interleaved);
    const int height = heif_image_get_height(raw, heif_channel_interleaved);
    int stride = 0;
    uchar* data = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    if (!data || width <= 0 || height <= 0) {
        heif_image_release(raw);
        return std::nullopt;
    }
    if (alpha) premultiply(data, width, height, stride);
    // The decoded pixels are used where they are: the picture owns them, and
    // shrinking reads them without converting a copy first.
    const QImage decoded(data, width, height, stride,
                         alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888, releaseHeifImage, raw);
    return fitted(decoded, maxSide);
}

std::optional<QImage> decodeHeif(const QString& path, int maxSide, LargeDecodeGate& gate) {
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(context.get(), 32768);
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    HeifHandle primary(rawHandle);
    // The handle's size is the picture's as shown, turned as it says.
    const qint64 pixels = qint64(heif_image_handle_get_width(rawHandle)) * heif_image_handle_get_height(rawHandle);
    if (pixels <= 0 || pixels > kMaxLargeDecodePixels) return std::nullopt;
    std::unique_lock<std::mutex> turn;
    if (pixels > kMaxWholeDecodePixels) turn = gate.enter();
    return decodeHeifImage(rawHandle, maxSide);
}

std::optional<QImage> decodeWithQt(const QString& path, int maxSide) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    const qint64 pixels = qint64(size.width()) * size.height();
    // JPEG decodes at a reduced size, down to an eighth of each side; every
    // other format holds all its pixels before it can be shrunk (some say
    // they scale, but do it after decoding the whole picture).
    const QByteArray format = reader.format();
    const bool shrinksWhileDecoding = format == "jpeg" || format == "jpg";
    const qint64 held = shrinksWhileDecoding ? pixels / 64 : pixels;
    if (held > kMaxWholeDecodePixels) return std::nullopt;
    if (size.width() > maxSide || size.height() > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return fitted(std::move(image), maxSide);
}

}  // namespace

std::optional<QImage> decodePicture(const QString& path, int maxSide, LargeDecodeGate& gate) {
    if (maxSide <= 0) return std::nullopt;
    if (isHeif(path)) return decodeHeif(path, maxSide, gate);
    return decodeWithQt(path, maxSide);
}

}  // namespace qv
