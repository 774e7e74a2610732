/*
 * Tests the finishing step, the PDF/A check and the metadata text helpers against one another.
 * PDFs come from two paths: a document rendered whole, or a small hand-made input passed through
 * finish_document by way of temporary files. The results are then judged by check_pdf_a, by the
 * qpdf command, by reading them back with the QPDF library and by plain byte searches. Damaged
 * variants start from a file that has first passed the check, so a finding can be put down to the
 * damage. The tests need a qpdf program on the path, a writable /tmp and /dev/full.
 */
#include "export/pdf/finish.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/fixed_fonts.h"
#include "fixtures/composition_render.h"
#include "export/pdf/pdf_a_check.h"
#include "export/pdf/picture.h"
#include "export/pdf/render.h"
#include "fixtures/small_document.h"
#include "fixtures/pdf_files.h"
#include "fixtures/pdf_pictures.h"

namespace pdf {
namespace {

using testing::render_with;

// The expectations in the tests below spell out these values, so a change here means changing them
// too. The author is left unset; tests that need one fill it in on their copy.
PdfInfo sample_info() {
    PdfInfo info;
    info.title = "Messages with Ann";
    info.creator = "Quorvance 0.1.0";
    // 2025-03-04 20:07:09 UTC. With the offset below the local time is 01:37:09 on 5 March, so a
    // date written without applying the offset shows the wrong day as well as the wrong hour.
    info.created = std::chrono::sys_seconds{std::chrono::seconds{1741118829}};
    // In seconds east of UTC: 5 * 3600 + 30 * 60 = 19800. The half hour exercises the minutes part
    // of the written offset.
    info.offset = 19800;  // +05:30
    return info;
}

// A one-page PDF/A-2b document with text and a picture.
std::vector<std::uint8_t> good_pdf_a() {
    auto document = testing::text_and_picture("Hello", testing::png_bytes(4, 4, 1, 2, 3), 40, 60);
    const Composition& c = document.composition;
    auto bytes = render_with(c, c.paginate(), document.chrome, sample_info(), document.typesetter,
                             WriterSettings{Conformance::PdfA2b});
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed render is
    // recorded here and an empty vector returned; a caller that goes on to use the bytes has to
    // test for that.
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Parses the bytes, lets `change` edit the live object tree and writes the whole file anew.
// QPDFWriter lays out a fresh cross-reference table, so edits may change lengths freely, unlike
// the text replacements used in later tests. QPDF reads from the caller's memory without copying
// it, so `bytes` must outlive `pdf`.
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

// Visits the indirect objects only; a dictionary nested directly in another is reached through its
// parent. A handle passed by value still refers to the document's object, so edits made by `f`
// change the document.
void each_object(QPDF& pdf, const std::function<void(QPDFObjectHandle)>& f) {
    for (QPDFObjectHandle object : pdf.getAllObjects()) f(object);
}

// Each case breaks one rule in a fresh copy of the good file and looks for a phrase of the
// expected finding, not its full text.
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
             // A font program sits under a different key depending on its format, so both keys are
             // tried. Only the reference is removed; the writer then leaves out the stream that
             // nothing points to.
             each_object(pdf, [](QPDFObjectHandle o) {
                 if (o.isDictionary() && o.hasKey("/FontFile2")) o.removeKey("/FontFile2");
                 if (o.isDictionary() && o.hasKey("/FontFile3")) o.removeKey("/FontFile3");
             });
         },
         "is not embedded"},
        {"interpolated image",
         [](QPDF& pdf) {
             each_object(pdf, [](QPDFObjectHandle o) {
                 // The order of the tests matters: getDict() is for streams only, and a missing
                 // /Subtype comes back as a null object, on which getName() must not be called.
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
             // The expected finding names the /AA entry itself, not the Launch action inside it.
             QPDFObjectHandle page = pdf.getAllPages().at(0);
             page.replaceKey(
                 "/AA", QPDFObjectHandle::parse("<< /O << /Type /Action /S /Launch /F (x) >> >>"));
         },
         "additional actions"},
        {"no metadata", [](QPDF& pdf) { pdf.getRoot().removeKey("/Metadata"); }, "no XMP metadata"},
        {"title differs from XMP",
         [](QPDF& pdf) {
             // Only the information dictionary changes. The XMP still says "Messages with Ann", so
             // the two disagree.
             pdf.getTrailer().getKey("/Info").replaceKey("/Title", QPDFObjectHandle::newUnicodeString("Other"));
         },
         "Title does not match"},
        {"creation date differs from XMP",
         [](QPDF& pdf) {
             // The true instant is 20:07:09 UTC; this one is 30 minutes later. It equals 01:37:09
             // less five hours, so a comparison that ignored the minutes of the +05:30 offset
             // would wrongly find the dates equal.
             pdf.getTrailer().getKey("/Info").replaceKey(
                 "/CreationDate", QPDFObjectHandle::newString("D:20250304203709+00'00'"));
         },
         "CreationDate does not match"},
        {"no output intent", [](QPDF& pdf) { pdf.getRoot().removeKey("/OutputIntents"); }, "no output intent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto finding = check_pdf_a(mutate(good, c.change));
        // Must be an ASSERT, as the next line dereferences the finding.
        ASSERT_TRUE(finding);
        EXPECT_NE(finding->find(c.finding), std::string::npos) << *finding;
    }
    // A valid header with nothing usable behind it must give a finding, not a pass. Its wording is
    // left open.
    const std::string junk = "%PDF-1.7 not really";
    EXPECT_TRUE(check_pdf_a(std::vector<std::uint8_t>(junk.begin(), junk.end())));
}

// Returns null if no temporary file can be made. The position is left at the end of the data,
// which suits finish_document because it reads its input from the start. The caller closes the
// file, which also deletes it.
std::FILE* file_with(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    if (file) std::fwrite(bytes.data(), 1, bytes.size(), file);
    return file;
}

std::string contents(std::FILE* file) {
    // The file was just written through the same stream, so it is flushed and repositioned before
    // reading, as C requires when switching from writing to reading.
    std::fflush(file);
    std::fseek(file, 0, SEEK_SET);
    std::string bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    return bytes;
}

// Runs finish_document over in-memory input and returns the output bytes or its error. The output
// is read before the error is looked at so that both files are closed on either path; partial
// output of a failed run is dropped.
Result<std::string> finished(const std::string& input, const PdfInfo& info, bool pdf_a = true) {
    std::FILE* in = file_with(input);
    std::FILE* out = std::tmpfile();
    auto done = finish_document(in, out, info, pdf_a);
    std::string bytes = contents(out);
    std::fclose(in);
    std::fclose(out);
    if (!done) return fail(done.error());
    return bytes;
}

// A view, not a copy: the string must outlive the span, so don't keep the result of a call on a
// temporary.
std::span<const std::uint8_t> bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// The output of `qpdf --check` over the bytes, and whether it passed.
std::pair<bool, std::string> qpdf_check(const std::string& bytes) {
    // An array, not a pointer to a literal, because mkstemp writes the chosen name over the six
    // X's.
    char path[] = "/tmp/qv-finish-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {false, "no temporary file"};
    std::FILE* file = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing flushes the bytes to disk before qpdf opens the path, and also closes `fd`, which
    // the stream took over.
    std::fclose(file);
    std::string out;
    // Standard error is merged in so that warnings reach `out`, where the verdict looks for them.
    std::FILE* pipe = popen((std::string("qpdf --check ") + path + " 2>&1").c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pipe ? pclose(pipe) : -1;
    std::remove(path);
    // Both conditions count: a zero exit status with a warning in the text is still a failure. If
    // the command could not be started, the status is -1.
    return {status == 0 && out.find("WARNING") == std::string::npos, out};
}

TEST(Finish, ChangesOnlyWhatTheFileNeeds) {
    const std::string input = testing::writer_like_pdf();
    PdfInfo info = sample_info();
    info.author = "Ann Lee — paralegal";
    auto output = finished(input, info);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(check_pdf_a(bytes_of(*output)), std::nullopt);
    const auto [passed, report] = qpdf_check(*output);
    EXPECT_TRUE(passed) << report;

    // Objects nothing needed to change are copied byte for byte.
    for (const char* kept : {"2 0 obj\n<< /Type /Page /Parent 1 0 R", "4 0 obj\n<< /Length 5 0 R >>\nstream\nBT ET\n",
                             "10 0 obj\n<< /Length 4 >>\nstream\nfont\n"})
        EXPECT_NE(output->find(kept), std::string::npos) << kept;
    // The writer's own document information is gone, not just unreferenced.
    EXPECT_EQ(output->find("cairographics"), std::string::npos);
    EXPECT_EQ(output->find("D:2099"), std::string::npos);

    QPDF pdf;
    pdf.processMemoryFile("finished", output->data(), output->size());
    QPDFObjectHandle trailer = pdf.getTrailer();
    EXPECT_EQ(trailer.getKey("/Info").getObjectID(), 11);
    QPDFObjectHandle document_info = trailer.getKey("/Info");
    EXPECT_EQ(document_info.getKey("/Title").getUTF8Value(), "Messages with Ann");
    EXPECT_EQ(document_info.getKey("/Author").getUTF8Value(), "Ann Lee — paralegal");
    EXPECT_EQ(document_info.getKey("/Creator").getUTF8Value(), "Quorvance 0.1.0");
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // version after "cairo " open. Later tests use the same form.
    EXPECT_EQ(document_info.getKey("/Producer").getUTF8Value().rfind("cairo ", 0), 0u);
    EXPECT_EQ(document_info.getKey("/CreationDate").getStringValue(), "D:20250305013709+05'30'");
    QPDFObjectHandle id = trailer.getKey("/ID");
    ASSERT_TRUE(id.isArray());
    ASSERT_EQ(id.getArrayNItems(), 2);
    EXPECT_EQ(id.getArrayItem(0).getStringValue().size(), 16u);
    // The halves of an ID stand for the original and the current revision; a newly made file has
    // the same value in both.
    EXPECT_EQ(id.getArrayItem(0).getStringValue(), id.getArrayItem(1).getStringValue());

    QPDFObjectHandle root = pdf.getRoot();
    EXPECT_EQ(root.getObjectID(), 12);
    EXPECT_EQ(root.getKey("/PageMode").getName(), "/UseOutlines");
    EXPECT_EQ(root.getKey("/Pages").getObjectID(), 1);
    EXPECT_EQ(root.getKey("/Lang").getUTF8Value(), "en");
    ASSERT_TRUE(root.getKey("/Metadata").isStream());
    // Without a filter the raw stream bytes are the XML itself, which the searches below rely on.
    EXPECT_FALSE(root.getKey("/Metadata").getDict().hasKey("/Filter"));
    const auto xmp = root.getKey("/Metadata").getRawStreamData();
    const std::string xml(reinterpret_cast<const char*>(xmp->getBuffer()), xmp->getSize());
    // The XMP and the information dictionary must agree, so the expected text is taken from the
    // dictionary instead of being written out.
    EXPECT_NE(xml.find("<pdf:Producer>" + document_info.getKey("/Producer").getUTF8Value() + "</pdf:Producer>"),
              std::string::npos);
    EXPECT_NE(xml.find("<rdf:li>Ann Lee — paralegal</rdf:li>"), std::string::npos);
    QPDFObjectHandle intent = root.getKey("/OutputIntents").getArrayItem(0);
    EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFA1");
    // Three colour components, as an RGB profile has.
    EXPECT_EQ(intent.getKey("/DestOutputProfile").getDict().getKey("/N").getIntValue(), 3);

    EXPECT_EQ(pdf.getObjectByID(8, 0).getKey("/CIDToGIDMap").getName(), "/Identity");
    EXPECT_FALSE(pdf.getObjectByID(6, 0).getDict().getKey("/Interpolate").getBoolValue());
    EXPECT_EQ(pdf.getObjectByID(3, 0).getKey("/XObject").getKeys().size(), 1u);
}

TEST(Finish, SameInputSameBytesAndTheIdFollowsTheContent) {
    const PdfInfo info = sample_info();
    const std::string first = finished(testing::writer_like_pdf(), info).value();
    EXPECT_EQ(finished(testing::writer_like_pdf(), info).value(), first);

    auto id_of = [](const std::string& bytes) { return bytes.substr(bytes.find("/ID [")); };
    EXPECT_NE(id_of(finished(testing::writer_like_pdf("BT  ET"), info).value()), id_of(first));
    PdfInfo later = info;
    // 01:37:09 becomes 01:37:10: the digits differ but the lengths don't, so offsets stay put and
    // the difference lies in the ID.
    later.created += std::chrono::seconds(1);
    EXPECT_NE(id_of(finished(testing::writer_like_pdf(), later).value()), id_of(first));

    // A plain PDF gets the document information and language, not the
    // PDF/A metadata.
    const std::string plain = finished(testing::writer_like_pdf(), info, false).value();
    EXPECT_TRUE(qpdf_check(plain).first) << qpdf_check(plain).second;
    // The same bytes pass qpdf's check and fail this one: a sound PDF need not be PDF/A.
    EXPECT_EQ(check_pdf_a(bytes_of(plain)), "no XMP metadata");
    EXPECT_NE(plain.find("/Lang (en)"), std::string::npos);
    EXPECT_NE(plain.find("/Title (Messages with Ann)"), std::string::npos);

    // The finished file of a real document is as stable.
    EXPECT_EQ(good_pdf_a(), good_pdf_a());
}

TEST(Finish, FreeNumbersStayChainedFromObjectZero) {
    // Two numbers the writer's table lists as free, between used ones.
    std::string input = testing::writer_like_pdf();
    const std::size_t table = input.find("xref\n");
    // `table + 5` skips "xref\n" to the subsection line, whose end is followed by entry 0. Entries
    // are exactly 20 bytes, so entry 3 starts 60 bytes further on and can be overwritten in place.
    auto entry_at = [&](std::size_t number) { return input.find('\n', table + 5) + 1 + (number * 20); };
    for (std::size_t number : {3u, 9u}) input.replace(entry_at(number), 20, "0000000000 00001 f \n");
    // Nothing may refer to them any more.
    input.replace(input.find("/Resources 3 0 R"), 16, "/Resources << >>");
    // Both replacements keep the length, 16 and 21 bytes, so the offsets in the input's table
    // still point at their objects.
    input.replace(input.find("/FontDescriptor 9 0 R"), 21, "/FontDescriptor null ");

    auto output = finished(input, sample_info(), false);
    ASSERT_TRUE(output) << output.error();
    const auto [passed, report] = qpdf_check(*output);
    EXPECT_TRUE(passed) << report;
    const std::size_t out_table = output->find("\nxref\n0 ") + 1;
    const std::size_t first_entry = output->find('\n', out_table + 5) + 1;
    // 18 of the 20 bytes, leaving out the two that end the line.
    auto out_entry = [&](std::size_t number) { return output->substr(first_entry + number * 20, 18); };
    // A free entry's first field is the number of the next free object, so the list runs 0, 3, 9
    // and back to 0. The input had both freed entries pointing at 0, so the links must be built
    // anew.
    EXPECT_EQ(out_entry(0), "0000000003 65535 f");
    EXPECT_EQ(out_entry(3), "0000000009 65535 f");
    EXPECT_EQ(out_entry(9), "0000000000 65535 f");
    // From position 11, past the ten-digit offset and a space: object 4 is still in use with
    // generation 0.
    EXPECT_EQ(out_entry(4).substr(11), "00000 n");
}

TEST(Finish, ErrorsSayWhatFailed) {
    auto junk = finished("%PDF-1.5\nnot really a PDF\n", sample_info());
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind(), error::Kind::Format);
    EXPECT_EQ(junk.error().text().rfind("PDF: ", 0), 0u) << junk.error().text();

    std::FILE* in = file_with(testing::writer_like_pdf());
    // Writes to /dev/full fail for lack of space. Because stdio buffers, the failure may appear
    // only at a flush, and it must still reach the caller, as something other than a Format error.
    std::FILE* full = std::fopen("/dev/full", "w+");
    ASSERT_TRUE(full);
    auto written = finish_document(in, full, sample_info(), true);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().kind(), error::Kind::Format) << written.error();
    std::fclose(full);
    std::fclose(in);
}

// Finishing and checking a long file say how far they are, in order, every
// so many objects.
TEST(Finish, FinishingAndCheckingReportTheirObjects) {
    std::vector<std::string> bodies = {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 200 200] >>",
                                       "<< /Type /Catalog /Pages 1 0 R >>"};
    // Nothing refers to these 2500 dictionaries, yet they are copied and counted: finishing goes
    // by the objects in the file, not by what the catalog reaches.
    for (std::size_t k = 0; k < 2500; ++k) bodies.push_back("<< /N " + std::to_string(k) + " >>");
    std::FILE* in = file_with(testing::classic_pdf(bodies, "/Root 3 0 R"));
    std::FILE* out = std::tmpfile();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> finishing;
    ASSERT_TRUE(finish_document(in, out, sample_info(), true,
                                [&](std::uint64_t done, std::uint64_t total) { finishing.emplace_back(done, total); }));
    using Reports = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Reports come at multiples of 1024, with none at the end: the next would be 3072, past the
    // total. That total is one more than the 2503 bodies, like a table size that also counts
    // object number 0.
    EXPECT_EQ(finishing, (Reports{{1024, 2504}, {2048, 2504}}));

    std::fseek(out, 0, SEEK_SET);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> checking;
    (void)check_pdf_a(out, [&](std::uint64_t done, std::uint64_t total) { checking.emplace_back(done, total); });
    // The finished file holds the information, metadata, profile and intent too.
    EXPECT_EQ(checking, (Reports{{1024, 2508}, {2048, 2508}}));
    std::fclose(in);
    std::fclose(out);
}

// The check reads the file's structure itself: what it cannot read, or
// finds damaged, is a finding too.
TEST(CheckPdfA, FindsDamageAndMissingTrailerEntries) {
    const std::string good = finished(testing::writer_like_pdf(), sample_info()).value();
    ASSERT_EQ(check_pdf_a(bytes_of(good)), std::nullopt);
    // Edits a copy, at the first match only. If `from` does not occur, replace() throws
    // std::out_of_range, so a case cannot quietly test the undamaged file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string file = good;
        file.replace(file.find(from), from.size(), to);
        return file;
    };
    struct Case {
        const char* name;
        std::string file;
        const char* finding;
    };
    // The edits keep their length, for example 22 bytes for the doubled /PageMode, so the table's
    // offsets stay right and only the intended damage is seen. The exception is /Encrypt, which is
    // inserted in the trailer, after the objects and the table.
    const std::vector<Case> cases = {
        {"no ID", replaced("/ID [", "/XD ["), "the document has no ID"},
        {"encrypted", replaced("/ID [", "/Encrypt 11 0 R /ID ["), "the document is encrypted"},
        {"a key given twice", replaced("/PageMode /UseOutlines", "/PageMode/A/PageMode/B"),
         "the file has structural damage"},
        {"an object that is not where the table says", replaced("8 0 obj", "8 1 obx"), "the file has structural damage"},
        {"no cross-reference table", replaced("xref\n0 ", "xref\n- "), "unreadable: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto finding = check_pdf_a(bytes_of(c.file));
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->rfind(c.finding, 0), 0u) << *finding;
    }
}

// The literal given to clean_text is split after \x01 and \xff because the letters that follow, b
// and c, would otherwise be read as more hex digits.
TEST(Metadata, TextsAndDates) {
    EXPECT_EQ(xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    // Control characters XML forbids and broken UTF-8 become U+FFFD; tabs and
    // line feeds stay.
    EXPECT_EQ(clean_text("a\x01" "b\xff" "c\td\n€"), "a\uFFFDb\uFFFDc\td\n€");
    // One replacement for each bad byte: C0 can start no valid sequence, and AF is then a
    // continuation byte with no lead.
    EXPECT_EQ(clean_text("\xC0\xAF"), "\uFFFD\uFFFD");  // an overlong form

    PdfInfo info = sample_info();
    EXPECT_EQ(pdf_date(info), "D:20250305013709+05'30'");
    EXPECT_EQ(xmp_date(info), "2025-03-05T01:37:09+05:30");
    info.offset = -5 * 3600;
    EXPECT_EQ(pdf_date(info), "D:20250304150709-05'00'");
    EXPECT_EQ(xmp_date(info), "2025-03-04T15:07:09-05:00");
    info.offset = -30 * 3600;  // hours are clamped to 23
    // The date and time take 19 characters, so the rest is the offset alone.
    EXPECT_EQ(xmp_date(info).substr(19), "-23:00");
}

// Control characters in the title do not break the metadata: the file still
// passes, and the document information carries the same cleaned text.
TEST(Metadata, UnusualTitleStillConforms) {
    auto made = fixed_typesetter();
    ASSERT_TRUE(made) << made.error();
    Typesetter& typesetter = *made;
    Composition c;
    PdfInfo info = sample_info();
    // The \x07 has to be replaced, while the markup characters are legal text that needs escaping
    // in the XMP only. The information dictionary is not XML, so they are expected back unescaped
    // below.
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
