#include "export/pdf/finish.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <string>
#include <vector>

#include "export/pdf/fixed_fonts.h"
#include "export/pdf/picture.h"
#include "export/pdf/render.h"
#include "export/pdf/test_document.h"
#include "export/pdf/test_pictures.h"

namespace pdf {
namespace {

PdfInfo sample_info() {
    PdfInfo info;
    info.title = "Messages with Ann";
    info.creator = "Quorvance 0.1.0";
    info.created = std::chrono::sys_seconds{std::chrono::seconds{1741118829}};
    info.offset = 19800;  // +05:30
    return info;
}

// A one-page PDF/A-2b document with text and a picture.
std::vector<std::uint8_t> good_pdf_a() {
    auto document = testing::text_and_picture("Hello", testing::png_bytes(4, 4, 1, 2, 3), 40, 60);
    const Composition& c = document.composition;
    auto bytes = render_with(c, c.paginate(), document.chrome, sample_info(), document.typesetter,
                             WriterSettings{Conformance::PdfA2b});
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t>& bytes,
                                 const std::function<void(QPDF&)>& change) {
    QPDF pdf;
    pdf.processMemoryFile("test", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    change(pdf);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {buffer->getBuffer(), buffer->getBuffer() + buffer->getSize()};
}

void each_object(QPDF& pdf, const std::function<void(QPDFObjectHandle)>& f) {
    for (QPDFObjectHandle object : pdf.getAllObjects()) f(object);
}

TEST(CheckPdfA, FindsWhatBreaksTheRules) {
    const std::vector<std::uint8_t> good = good_pdf_a();
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(check_pdf_a(good), std::nullopt);

    struct Case {
        const char* name;
        std::function<void(QPDF&)> change;
        const char* finding;
    };
    const std::vector<Case> cases = {
        {"font not embedded",
         [](QPDF& pdf) {
             each_object(pdf, [](QPDFObjectHandle o) {
                 if (o.isDictionary() && o.hasKey("/FontFile2")) o.removeKey("/FontFile2");
                 if (o.isDictionary() && o.hasKey("/FontFile3")) o.removeKey("/FontFile3");
             });
         },
         "is not embedded"},
        {"interpolated image",
         [](QPDF& pdf) {
             each_object(pdf, [](QPDFObjectHandle o) {
                 if (o.isStream() && o.getDict().getKey("/Subtype").isName() &&
                     o.getDict().getKey("/Subtype").getName() == "/Image")
                     o.getDict().replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
             });
         },
         "interpolated"},
        {"JavaScript action",
         [](QPDF& pdf) {
             pdf.getRoot().replaceKey("/OpenAction",
                                      QPDFObjectHandle::parse("<< /S /JavaScript /JS (app.alert(1)) >>"));
         },
         "forbidden action"},
        {"launch action on a page",
         [](QPDF& pdf) {
             QPDFObjectHandle page = pdf.getAllPages().at(0);
             page.replaceKey(
                 "/AA", QPDFObjectHandle::parse("<< /O << /Type /Action /S /Launch /F (x) >> >>"));
         },
         "additional actions"},
        {"no metadata", [](QPDF& pdf) { pdf.getRoot().removeKey("/Metadata"); }, "no XMP metadata"},
        {"title differs from XMP",
         [](QPDF& pdf) {
             pdf.getTrailer().getKey("/Info").replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Other"));
         },
         "Title does not match"},
        {"creation date differs from XMP",
         [](QPDF& pdf) {
             pdf.getTrailer().getKey("/Info").replaceKey(
                 "/CreationDate", QPDFObjectHandle::newString("D:20250304203709+00'00'"));
         },
         "CreationDate does not match"},
        {"no output intent", [](QPDF& pdf) { pdf.getRoot().removeKey("/OutputIntents"); }, "no output intent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto finding = check_pdf_a(mutate(good, c.change));
        ASSERT_TRUE(finding);
        EXPECT_NE(finding->find(c.finding), std::string::npos) << *finding;
    }
    const std::string junk = "%PDF-1.7 not really";
    EXPECT_TRUE(check_pdf_a(std::vector<std::uint8_t>(junk.begin(), junk.end())));
}

TEST(Metadata, TextsAndDates) {
    EXPECT_EQ(xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    // Control characters XML forbids and broken UTF-8 become U+FFFD; tabs and
    // line feeds stay.
    EXPECT_EQ(clean_text("a\x01" "b\xff" "c\td\n€"), "a\uFFFDb\uFFFDc\td\n€");
    EXPECT_EQ(clean_text("\xC0\xAF"), "\uFFFD\uFFFD");  // an overlong form

    PdfInfo info = sample_info();
    EXPECT_EQ(pdf_date(info), "D:20250305013709+05'30'");
    EXPECT_EQ(xmp_date(info), "2025-03-05T01:37:09+05:30");
    info.offset = -5 * 3600;
    EXPECT_EQ(pdf_date(info), "D:20250304150709-05'00'");
    EXPECT_EQ(xmp_date(info), "2025-03-04T15:07:09-05:00");
    info.offset = -30 * 3600;  // hours are clamped to 23
    EXPECT_EQ(xmp_date(info).substr(19), "-23:00");
}

// Control characters in the title do not break the metadata: the file still
// passes, and the document information carries the same cleaned text.
TEST(Metadata, UnusualTitleStillConforms) {
    FcConfig* config = fixed_font_config();
    Typesetter typesetter(config);
    FcConfigDestroy(config);
    Composition c;
    PdfInfo info = sample_info();
    info.title = "Bell\x07 <script> & ]]> \"quoted\"";
    info.author = "O'Brien & Sons";
    auto bytes = render_with(c, c.paginate(), Chrome{}, info, typesetter, WriterSettings{Conformance::PdfA2b});
    ASSERT_TRUE(bytes) << bytes.error();
    QPDF pdf;
    pdf.processMemoryFile("t", reinterpret_cast<const char*>(bytes->data()), bytes->size());
    EXPECT_EQ(pdf.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(),
              "Bell\uFFFD <script> & ]]> \"quoted\"");
}

}  // namespace
}  // namespace pdf
