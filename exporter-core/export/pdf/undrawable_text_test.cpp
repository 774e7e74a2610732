// Texts the PDF writer refuses (noncharacters, bytes that are not UTF-8)
// wherever they appear, and drawing that fails: the document holds every
// page planned, or the rendering fails; never a shorter PDF.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixed_fonts.h"
#include "fixtures/composition_render.h"
#include "export/pdf/page_count.h"
#include "export/pdf/render.h"
#include "fixtures/small_document.h"
#include "fixtures/pdf_pictures.h"

namespace pdf {
namespace {

using testing::render;

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr Ink kDark{24, 24, 27};

std::string pdf_text(const std::vector<std::uint8_t>& bytes) {
    const fs::path path = fs::temp_directory_path() / ("qv-undrawable-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string out;
    if (FILE* pipe = ::popen(("pdftotext -enc UTF-8 '" + path.string() + "' - 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    fs::remove(path);
    return out;
}

std::uint64_t pages_in(const std::vector<std::uint8_t>& bytes) {
    const MemorySource source(bytes);
    auto reader = Reader::open(source);
    if (!reader) return 0;
    return count_pages(*reader).value_or(0);
}

// One page per refused text, in a message row, in the page header and in
// the page label; and texts that reach the writer without the typesetter.
TEST(UndrawableText, EveryPageIsDrawnAndShowsAReplacement) {
    auto made = fixed_typesetter();
    ASSERT_TRUE(made) << made.error();
    Typesetter& typesetter = *made;

    const std::vector<std::string> refused = {
        "\uFDD0"s,         "\uFDEF"s,         "\uFFFE"s,         "\uFFFF"s,          "\U0001FFFE"s, "\U0005FFFF"s,
        "\U0010FFFE"s,     "\U0010FFFF"s,     "\xED\xA0\x80"s,   "\xC0\xAF"s,        "\x80"s,       "\xF4\x90\x80\x80"s,
        "\xE2\x82"s,
    };
    Composition c;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const std::string text = "before " + refused[i] + " after " + std::to_string(i);
        const Span span{text, 10.5f, kDark};
        c.texts.push_back(typesetter.spans(std::span(&span, 1), 300));
        Row row;
        row.items.push_back(Item::Text{50, 0, c.texts.size() - 1, {0, 1}});
        row.height = 20;
        row.break_before = i > 0;
        c.rows.push_back(row);
    }
    // Sources changed after layout: "before \uFFFD after" with U+FFFF put
    // back, and "ab" (two clusters) made into the two bytes of "é", which
    // are UTF-8 together but not each cluster alone.
    const Span replaced{"before \uFFFD after raw", 10.5f, kDark};
    Text raw = typesetter.spans(std::span(&replaced, 1), 300);
    raw.source.replace(raw.source.find("\uFFFD"), 3, "\uFFFF");
    const Span two{"ab split", 10.5f, kDark};
    Text split = typesetter.spans(std::span(&two, 1), 300);
    split.source.replace(0, 2, "\u00E9");
    for (Text* changed : {&raw, &split}) {
        c.texts.push_back(std::move(*changed));
        Row row;
        row.items.push_back(Item::Text{50, 0, c.texts.size() - 1, {0, 1}});
        row.height = 20;
        row.break_before = true;
        c.rows.push_back(row);
    }

    Chrome chrome;
    chrome.heading = "Messages with \uFFFF heading";
    chrome.detail = "Matter \U0010FFFF detail";
    chrome.zone_line = "Times in UTC";
    chrome.page_label = [](std::size_t p) { return "QV\uFDD0" + std::to_string(p + 1); };
    PdfInfo info;
    info.title = "Title \uFFFF";
    info.creator = "Quorvance 0.1.0";

    const Pages pages = c.paginate();
    ASSERT_EQ(pages.size(), refused.size() + 2);
    auto rendered = render(c, pages, chrome, info, typesetter);
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(pages_in(rendered->bytes), pages.size());
    const std::string text = pdf_text(rendered->bytes);
    std::size_t replaced_texts = 0;
    for (auto at = text.find("before \uFFFD"); at != std::string::npos; at = text.find("before \uFFFD", at + 1))
        ++replaced_texts;
    EXPECT_EQ(replaced_texts, refused.size() + 1) << text;
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_NE(text.find("after " + std::to_string(i)), std::string::npos) << i << "\n" << text;
    EXPECT_NE(text.find("before \uFFFD after raw"), std::string::npos) << text;
    EXPECT_NE(text.find("\uFFFD\uFFFD split"), std::string::npos) << text;
    EXPECT_NE(text.find("Messages with \uFFFD heading"), std::string::npos) << text;
    EXPECT_NE(text.find("Matter \uFFFD detail"), std::string::npos) << text;
    EXPECT_NE(text.find("QV\uFFFD" + std::to_string(pages.size())), std::string::npos) << text;
}

// A drawing step that puts the writer's context into an error state (here a
// picture scaled to nothing) fails the rendering, in both attempts, instead
// of leaving the later drawing and page ends silently undone.
TEST(UndrawableText, AnErrorOfTheDrawingContextFailsTheRendering) {
    auto document = testing::text_and_picture("A picture too small to scale to", testing::png_bytes(4, 4, 9, 99, 199),
                                              1e-45f, 80);
    const Composition& c = document.composition;
    PdfInfo info;
    info.title = "t";
    info.creator = "c";
    auto rendered = render(c, c.paginate(), document.chrome, info, document.typesetter);
    ASSERT_FALSE(rendered) << pages_in(rendered->bytes) << " pages";
    EXPECT_EQ(rendered.error(), error::Error::format("PDF: page 1 could not be drawn: invalid matrix (not invertible)"));
}

}  // namespace
}  // namespace pdf
