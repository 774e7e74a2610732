#include "store/file_names.h"

#include <fmt/format.h>

#include <vector>

#include "base/utf8.h"

namespace session {
namespace {

// The last component of a phone path: empty and "." segments are skipped;
// nothing when no segment remains or the last one is "..".
std::optional<std::string_view> last_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (!segment.empty() && segment != ".")
            last = segment;
        start = end + 1;
    }
    if (!last || *last == "..")
        return std::nullopt;
    return last;
}

// An extension worth keeping when a name is cut: a final ".xyz" of a few
// bytes that is not the whole name.
constexpr std::size_t max_kept_extension_bytes = 16;

std::string_view short_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string_view extension = name.substr(dot);
    if (extension.size() > max_kept_extension_bytes || extension.size() < 2)
        return {};
    return extension;
}

// The UTF-8 length of an invisible control at the start of `text`, else 0.
// - Bidirectional formatting characters reorder what follows on screen:
//   "photo" U+202E "gpj.exe" shows as "photoexe.jpg". U+061C, U+200E and
//   U+200F, U+202A to U+202E and U+2066 to U+2069 (the Bidi_Control
//   characters).
// - C1 controls (U+0080 to U+009F), the line and paragraph separators
//   (U+2028, U+2029) and the byte order mark (U+FEFF) show as nothing or
//   break a line in a file list, hiding part of a name.
std::size_t invisible_control_length(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C)
        return 2;
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return 2;
    if (text.size() < 3)
        return 0;
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return 3;
    if (byte(0) != 0xE2)
        return 0;
    if (byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xA8 && byte(2) <= 0xAE)))
        return 3;
    if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
        return 3;
    return 0;
}

}  // namespace

std::string attachment_name(const messages::Attachment& attachment) {
    if (attachment.transfer_name && !attachment.transfer_name->empty())
        return *attachment.transfer_name;
    if (attachment.filename) {
        if (auto component = last_component(*attachment.filename))
            return utf8::lossy(*component);
    }
    return fmt::format("attachment-{}", attachment.id);
}

std::string sanitize(std::string_view text, std::size_t max_bytes) {
    std::string name;
    name.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t length = invisible_control_length(text.substr(i))) {
            name.push_back('_');
            i += length - 1;
            continue;
        }
        const char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        bool unsafe = c == '/' || c == ':' || c == '\\' || byte < 0x20 || byte == 0x7F;
        name.push_back(unsafe ? '_' : c);
    }

    if (name.size() > max_bytes) {
        std::string_view extension = short_extension(name);
        if (extension.size() * 2 > max_bytes)
            extension = {};
        std::string_view stem(name.data(), name.size() - extension.size());
        std::string cut(utf8::truncate(stem, max_bytes - extension.size()));
        cut += extension;
        name = std::move(cut);
    }

    if (name.empty() || name == "." || name == "..")
        return "attachment";
    return name;
}

}  // namespace session
