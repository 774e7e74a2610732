// The reduced pictures an export puts into its PDF. The core asks for one per
// picture attachment, on its own thread; any failure gives none and the core
// then decodes the picture itself.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core_client/callbacks.h"
#include "look/picture_decoding.h"

namespace qv {

// A JPEG (quality 85) of the picture at `path`, turned upright as it says, its
// longer side at most `maxPixels`; HEIC pictures included. Nothing when the
// file is no picture or cannot be decoded within the decoder's bounds.
std::optional<core_client::Bytes> previewJpeg(const QString& path, std::uint32_t maxPixels, LargeDecodeGate& gate);

class ExportPreviewer final : public core_client::ImagePreviewer {
public:
    explicit ExportPreviewer(std::shared_ptr<LargeDecodeGate> gate) : gate_(std::move(gate)) {}
    std::optional<core_client::Bytes> preview_jpeg(const std::string& path, std::uint32_t maxPixels) override;

private:
    std::shared_ptr<LargeDecodeGate> gate_;
};

}  // namespace qv
