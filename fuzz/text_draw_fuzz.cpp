// Random text laid out and drawn into a PDF, as the export does with every
// text a backup or the user gives: the layout engine and the writer are fed
// whatever bytes arrive. The document must always be written whole: every
// laid-out text is drawable, the rendering succeeds and the file holds
// every page planned. Then the same document again with one text's bytes
// replaced by the raw input, as a text that reached the writer without the
// typesetter would be: still every page.
//
// Input: a byte of style flags, a byte for the layout width, then texts
// separated by 0x1E (record separator): the page heading, the page label,
// then one message each; within a message, 0x1F (unit separator) starts a
// new span.
#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf/drawable_text.h"
#include "fixtures/fixed_fonts.h"
#include "export/pdf/layout.h"
#include "export/pdf/page_count.h"
#include "export/pdf/reader.h"
#include "export/pdf/render.h"
#include "export/pdf/typesetter.h"
#include "fixtures/composition_render.h"

namespace {

constexpr pdf::Ink kDark{24, 24, 27};
constexpr std::size_t kMaxMessages = 24;

pdf::Typesetter& typesetter() {
    // One for the whole run: building the font configuration takes far
    // longer than a document.
    static pdf::Typesetter* shared = [] {
        auto made = pdf::fixed_typesetter();
        if (!made) {
            std::fprintf(stderr, "text_draw: %s\n", made.error().c_str());
            std::abort();
        }
        return new pdf::Typesetter(std::move(*made));
    }();
    return *shared;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Renders without the PDF/A attempt (its check only adds reading), and
// insists on a whole document.
void render_whole(const pdf::Composition& composition, const pdf::Chrome& chrome) {
    const pdf::Pages pages = composition.paginate();
    pdf::PdfInfo info;
    info.title = "t";
    info.creator = "c";
    auto bytes = pdf::testing::render_with(composition, pages, chrome, info, typesetter(), pdf::WriterSettings{});
    if (!bytes) {
        std::fprintf(stderr, "rendering failed: %s\n", bytes.error().display().c_str());
        std::abort();
    }
    const pdf::MemorySource source(*bytes);
    auto reader = pdf::Reader::open(source);
    if (!reader) std::abort();
    auto counted = pdf::count_pages(*reader);
    if (!counted || *counted != pages.size()) std::abort();
}

}  // namespace

// fontconfig, Pango and cairo keep process-wide caches of font patterns that
// they never free; LeakSanitizer would report them at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib-2.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const float width = 20.0f + static_cast<float>(data[1]) * 2;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::vector<std::string_view> texts = split(input, '\x1E');

    pdf::Chrome chrome;
    chrome.heading = std::string(texts[0]);
    chrome.zone_line = "Times in UTC";
    if (texts.size() > 1) chrome.page_label = [label = std::string(texts[1])](std::size_t) { return label; };
    chrome.page_footer = (flags & 0x80) != 0;

    pdf::Composition composition;
    for (std::size_t m = 2; m < texts.size() && m < 2 + kMaxMessages; ++m) {
        std::vector<pdf::Span> spans;
        std::size_t k = 0;
        for (std::string_view part : split(texts[m], '\x1F')) {
            const std::uint8_t style = static_cast<std::uint8_t>(flags >> (k++ % 4));
            spans.push_back({part, 6.0f + static_cast<float>(style % 8) * 2, kDark, (style & 1) != 0,
                             (style & 2) != 0, (style & 4) != 0});
        }
        pdf::Text text = typesetter().spans(spans, width);
        if (!pdf::is_drawable(text.source)) std::abort();
        composition.texts.push_back(std::move(text));
        const std::size_t t = composition.texts.size() - 1;
        const std::size_t lines = composition.texts[t].line_count();
        for (std::size_t i = 0; i < lines; ++i) {
            const pdf::Line& line = composition.texts[t].layout.lines[i];
            pdf::Row row;
            row.items.push_back(pdf::Item::Text{50, 0, t, {i, i + 1}});
            row.height = line.bottom - line.top;
            row.break_before = i == 0 && (flags & 0x40) != 0;
            composition.rows.push_back(std::move(row));
        }
    }
    render_whole(composition, chrome);

    // The first message's source bytes replaced by the input's own.
    if (!composition.texts.empty()) {
        std::string& source = composition.texts.front().source;
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = input[i % input.size()];
        render_whole(composition, chrome);
    }
    return 0;
}
