#include "export/pdf/picture.h"

#include <atomic>

namespace pdf {

namespace {
std::atomic<std::uint64_t> next_picture_id{1};
}

Picture::Picture(Format format, std::uint32_t width, std::uint32_t height,
                 std::vector<std::uint8_t> bytes, bool jpeg_passthrough)
    : format_(format), width_(width), height_(height), bytes_(std::move(bytes)),
      jpeg_passthrough_(jpeg_passthrough), id_(next_picture_id.fetch_add(1)) {}

Result<std::shared_ptr<const Picture>> Picture::decode(std::span<const std::uint8_t>) {
    return fail(error::Error::format("picture decoding is not available yet"));
}

Result<std::shared_ptr<const Picture>> Picture::decode_as(Format, std::span<const std::uint8_t>) {
    return fail(error::Error::format("picture decoding is not available yet"));
}

Result<Pixels> Picture::pixels() const {
    return fail(error::Error::format("picture decoding is not available yet"));
}

}  // namespace pdf
