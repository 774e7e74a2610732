/*
 * Renders small compositions to PDF and inspects the result from outside, with the qpdf and
 * Poppler command-line tools, as well as through `check_pdf_a`. The usual path is to build rows,
 * paginate them, render to bytes, write those to the test's own folder and search what a tool
 * prints about the file. The fixture's tests share one typesetter, made once for the suite, while
 * the folder is made anew for each of them. Text checks rely on `folded_lines`, which evens out
 * white space and Unicode form before lines are compared. The tests at the end use no fixture and
 * cover path building, trial embedding of pictures, repeatable output and errors of the page
 * source.
 */
#include "export/pdf/render.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Buffer.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "export/pdf/finish.h"
#include "export/pdf/export_fonts.h"
#include "fixtures/fixed_fonts.h"
#include "fixtures/composition_render.h"
#include "export/pdf/path.h"
#include "export/pdf/pdf_a_check.h"
#include "export/pdf/picture.h"
#include "fixtures/small_document.h"
#include "fixtures/pdf_pictures.h"

namespace pdf {
namespace {

using testing::render;

namespace fs = std::filesystem;

constexpr Ink kDark{24, 24, 27};
constexpr Ink kGrey{105, 105, 112};
constexpr Ink kOwnBlue{214, 232, 255};
// In hexadecimal this is 0xECECF0, the pixel value that the split-bubble test looks for on the
// rendered page.
constexpr Ink kOtherGrey{236, 236, 240};

// The status stays at -1 when the command could not be started, so a test that expects 0 fails
// then too.
struct Output {
    int status = -1;
    std::string out;
};

// Runs a command line through the shell and collects what it prints, with standard error merged in
// so that a tool's complaints show up in the failure message. The string reaches the shell
// unquoted, so paths in it must hold no spaces or shell characters.
Output run(const std::string& command) {
    Output result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // `pclose` waits for the command and gives its wait status, not the bare exit code; it is 0
    // only when the command exited normally with 0. The pipe has been read to its end by now, so
    // the command cannot be stuck on a full pipe.
    result.status = pclose(pipe);
    return result;
}

class RenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = fixed_typesetter();
        ASSERT_TRUE(made) << made.error();
        // When the assertion above fails, the function returns before this line and the pointer
        // stays null, which `SetUp` then reports for the test about to run.
        typesetter_ = new Typesetter(std::move(*made));
    }
    static void TearDownTestSuite() {
        delete typesetter_;
        typesetter_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(typesetter_, nullptr) << "the fixed test fonts could not be loaded (see the suite's set-up)";
        // The process ID and the test's name keep test processes that run at the same time out of
        // each other's folders.
        dir_ = fs::temp_directory_path() /
               ("qv-render-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process IDs are reused, so a folder kept by an earlier run could still be here; its
        // files must not mix with this test's.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Setting QV_KEEP_TEST_FILES, to any value, leaves the PDFs and page images in place for a
        // look by hand.
        if (!std::getenv("QV_KEEP_TEST_FILES")) fs::remove_all(dir_);
    }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete on disk before its path is handed to an outside tool.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Lays out a text of one style, wrapped to `width`, and returns its index in `c.texts`. Rows
    // refer to texts by that index, which stays valid while the vector grows.
    std::size_t add_text(Composition& c, std::string_view s, float size, Ink ink, float width) {
        Span span{s, size, ink};
        c.texts.push_back(typesetter_->spans(std::span(&span, 1), width));
        return c.texts.size() - 1;
    }

    // One row per line of the text, inside an optional bubble.
    void add_lines(Composition& c, std::size_t t, std::optional<std::size_t> bubble, float x, float top,
                   float bottom) {
        const std::size_t n = c.texts[t].line_count();
        for (std::size_t i = 0; i < n; ++i) {
            const Line& line = c.texts[t].layout.lines[i];
            Row row;
            row.bubble = bubble;
            // The line range is half open, so `{i, i + 1}` draws line i alone. Only the first line
            // is moved down by `top`, because only the first row is made taller by it.
            row.items.push_back(Item::Text{x, i == 0 ? top : 0, t, {i, i + 1}});
            row.height = line.bottom - line.top + (i == 0 ? top : 0) + (i == n - 1 ? bottom : 0);
            // Every row but the last is tied to the one after it. A caller that wants a page break
            // inside the text has to clear this flag, as the split-bubble test does.
            row.keep_with_next = i + 1 < n;
            c.rows.push_back(std::move(row));
        }
    }

    void add_message(Composition& c, std::string_view header, std::string_view body, bool own) {
        add_lines(c, add_text(c, header, 8.5f, kGrey, 512), std::nullopt, 50, 10, 2);
        // `add_lines` leaves the last header row untied; tying it to the first row of the body
        // keeps a header from standing alone at the foot of a page.
        c.rows.back().keep_with_next = true;
        const std::size_t t = add_text(c, body, 10.5f, kDark, 0.66f * 512);
        // The bubble is as wide as the laid-out text plus 9 on either side, so a short message
        // gets a narrow bubble even though the text may wrap only at about 338.
        const float width = c.texts[t].width() + 18;
        // Own messages end at the right edge, 562 = 50 + 512, and the others start at the left
        // one. A text 82 wide gives a bubble of 100, at x 462 when own, with its text at 471.
        const float x = own ? 562 - width : 50;
        // The bubble has to be added before its rows, since they are given the index of the last
        // bubble in the list.
        c.bubbles.push_back(Bubble{std::nullopt, x, width, own ? kOwnBlue : kOtherGrey});
        add_lines(c, t, c.bubbles.size() - 1, x + 9, 7, 7);
    }

    // Three pages: a cover with a stamp and facts, messages with pictures,
    // emoji, Arabic and a long message that runs over a page break.
    Composition three_pages() {
        Composition c;
        Row stamp;
        stamp.items.push_back(Item::Outline{{140, 28, 28}, 412, 0, 150, 40, 1.2f, 3});
        const std::size_t heading = add_text(c, "EXHIBIT “A”", 13, {140, 28, 28}, 126);
        // Centres the heading in the outline, which is 150 wide from x 412: a text 90 wide starts
        // at 412 + 30 = 442. Only its first line is placed, so the heading must fit on one line of
        // 126.
        stamp.items.push_back(Item::Text{412 + (150 - c.texts[heading].width()) / 2, 12, heading, {0, 1}});
        // The outline is 40 tall, which leaves a gap of 16 before the next row.
        stamp.height = 56;
        c.rows.push_back(stamp);
        add_lines(c, add_text(c, "Messages with Ann Example", 18, kDark, 512), std::nullopt, 50, 6, 4);
        for (const char* fact : {"Participants", "Service", "Period requested", "Time zone"}) {
            Row row;
            row.items.push_back(Item::Rule{50, 512, 0});
            row.items.push_back(Item::Text{50, 5, add_text(c, fact, 8.5f, kGrey, 112), {0, 1}});
            row.height = 20;
            c.rows.push_back(row);
        }
        Row first;
        // This row draws nothing; it ends the cover and starts the messages on a new page.
        first.break_before = true;
        first.height = 4;
        c.rows.push_back(first);
        add_message(c, "#1  Ann (+1 555 0100)  ·  Mar 4, 2025 3:07:09 PM EST", "Lunch at noon? 👍", false);
        add_message(c, "#2  Me  ·  Mar 4, 2025 3:08:00 PM EST", "مرحبا بالعالم — see you there", true);

        c.images.push_back(*Picture::decode(testing::png_bytes(40, 30, 30, 120, 200)));
        const std::uint8_t rgb[] = {200, 60, 40};
        c.images.push_back(*Picture::decode(testing::jpeg_bytes(64, 48, 3, rgb)));
        // `m` is the index of the picture in `c.images`, so the count here must match the two
        // pictures added above.
        for (std::size_t m = 0; m < 2; ++m) {
            Row picture;
            // The fill reaches half a point past the picture on all four sides: x 49.5 to 270.5
            // around 50 to 270, and y 5.5 to 171.5 around 6 to 171. It shows as a thin frame.
            picture.items.push_back(Item::Fill{{205, 205, 210}, 49.5f, 5.5f, 221, 166, 4});
            picture.items.push_back(Item::Image{50, 6, 220, 165, m});
            picture.height = 171;
            c.rows.push_back(picture);
        }
        std::string long_text;
        for (int i = 0; i < 40; ++i) long_text += "Line " + std::to_string(i) + " of a long message.\n";
        long_text += "The end.";
        add_message(c, "#3  Ann (+1 555 0100)  ·  Mar 4, 2025 3:09:00 PM EST", long_text, false);
        return c;
    }

    static Chrome chrome() {
        Chrome ch;
        ch.heading = "Messages with Ann Example";
        ch.detail = "Exhibit A · Doe v. Roe";
        ch.zone_line = "Times in America/New_York";
        ch.page_label = [](std::size_t p) {
            char label[32];
            // The index counts from 0 and the label from 1, padded to six digits: page index 2
            // gives “ABC000003”, which the three-page test searches for. Even the largest index
            // fits the buffer, at 3 letters, 20 digits and the terminator.
            std::snprintf(label, sizeof label, "ABC%06zu", p + 1);
            return std::string(label);
        };
        return ch;
    }

    static PdfInfo info() {
        PdfInfo i;
        // The angle brackets, ampersand and quotes have to be escaped in the XML metadata; the
        // three-page test looks for the escaped form.
        i.title = "Exhibit A — Messages with Ann <&> \"Example\"";
        i.creator = "Quorvance 0.1.0";
        i.author = "Pat Preparer";
        i.created = std::chrono::sys_seconds{std::chrono::seconds{1741118829}};  // 2025-03-04 20:07:09 UTC
        // Five hours behind UTC turns 20:07:09 into the local 15:07:09-05:00 expected in the
        // metadata.
        i.offset = -5 * 3600;
        return i;
    }

    static Typesetter* typesetter_;
    fs::path dir_;
};
Typesetter* RenderTest::typesetter_ = nullptr;

TEST_F(RenderTest, ThreePagesAsPdfA2b) {
    Composition c = three_pages();
    Pages pages = c.paginate();
    // The later checks for “Page 3 of 3” and for the third label hold only with exactly three
    // pages, so the test stops here otherwise.
    ASSERT_EQ(pages.size(), 3u);
    auto rendered = render(c, pages, chrome(), info(), *typesetter_);
    ASSERT_TRUE(rendered) << rendered.error();
    // The message after `<<` is evaluated only when the check fails, and then the issue is
    // present, so the dereference never meets an empty optional.
    EXPECT_EQ(rendered->pdf_a_issue, std::nullopt) << *rendered->pdf_a_issue;
    EXPECT_EQ(check_pdf_a(rendered->bytes), std::nullopt);
    const std::string path = write("Messages.pdf", rendered->bytes);

    Output check = run("qpdf --check " + path);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;

    Output fonts = run("pdffonts " + path);
    ASSERT_EQ(fonts.status, 0) << fonts.out;
    int listed = 0;
    std::istringstream lines(fonts.out);
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i) {
        if (i < 2) continue;  // heading and rule
        ++listed;
        // Columns: name type encoding emb sub uni object ID.
        std::istringstream cols(line);
        std::vector<std::string> words;
        for (std::string w; cols >> w;) words.push_back(w);
        ASSERT_GE(words.size(), 7u) << line;
        // Columns are counted from the end because the type can be two words, as in “CID
        // TrueType”. The object ID takes the last two words, then come uni, sub and emb, which
        // puts emb fifth from the end.
        EXPECT_EQ(words[words.size() - 5], "yes") << "not embedded: " << line;
    }
    // Without a minimum, an empty font list would pass the embedding check above by never entering
    // it.
    EXPECT_GE(listed, 3) << fonts.out;

    Output images = run("pdfimages -list " + path);
    ASSERT_EQ(images.status, 0) << images.out;
    EXPECT_NE(images.out.find(" no "), std::string::npos);
    int image_rows = 0;
    std::istringstream image_lines(images.out);
    for (int i = 0; std::getline(image_lines, line); ++i) {
        if (i < 2) continue;
        ++image_rows;
        std::istringstream cols(line);
        std::vector<std::string> words;
        for (std::string w; cols >> w;) words.push_back(w);
        // Here the columns can be counted from the front: word 5 is the colour space, word 8 the
        // encoding and word 9 the interpolation flag.
        ASSERT_GE(words.size(), 10u) << line;
        EXPECT_EQ(words[9], "no") << "interpolated: " << line;  // the interp column
        EXPECT_NE(words[5], "cmyk") << line;
    }
    // The composition adds two pictures; the count is a lower bound because colour emoji may be
    // listed as images as well.
    EXPECT_GE(image_rows, 2);
    // The RGB JPEG went in as it was (DCT), not re-encoded.
    EXPECT_NE(images.out.find(" jpeg "), std::string::npos) << images.out;

    Output meta = run("pdfinfo -meta " + path);
    ASSERT_EQ(meta.status, 0) << meta.out;
    EXPECT_NE(meta.out.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << meta.out;
    EXPECT_NE(meta.out.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_NE(meta.out.find("Ann &lt;&amp;&gt; &quot;Example&quot;"), std::string::npos);
    EXPECT_NE(meta.out.find("2025-03-04T15:07:09-05:00"), std::string::npos);

    // The checks above read the XML metadata; these read the fields that pdfinfo prints by
    // default, so the creator and the author must have arrived there too.
    Output pdfinfo = run("pdfinfo " + path);
    EXPECT_NE(pdfinfo.out.find("Creator:         Quorvance 0.1.0"), std::string::npos) << pdfinfo.out;
    EXPECT_NE(pdfinfo.out.find("Author:          Pat Preparer"), std::string::npos);
    EXPECT_NE(pdfinfo.out.find("Pages:           3"), std::string::npos);
    EXPECT_NE(pdfinfo.out.find("Page size:       612 x 792 pts (letter)"), std::string::npos);

    Output text = run("pdftotext -enc UTF-8 " + path + " -");
    ASSERT_EQ(text.status, 0) << text.out;
    for (const char* expected : {"Lunch at noon?", "👍", "Messages with Ann Example", "Line 39 of a long message.",
                                 "The end.", "Page 1 of 3", "Page 3 of 3", "ABC000003", "Times in America/New_York",
                                 "Exhibit A · Doe v. Roe", "EXHIBIT “A”", "see you there"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << "missing " << expected << " in\n" << text.out;
}

TEST_F(RenderTest, MissingCharacterGivesPlainPdfWithIssue) {
    Composition c;
    // U+0F00 (Tibetan) is in none of the fixed fonts.
    add_lines(c, add_text(c, "Text with \u0F00 in it", 10.5f, kDark, 300), std::nullopt, 50, 0, 0);
    auto rendered = render(c, c.paginate(), chrome(), info(), *typesetter_);
    ASSERT_TRUE(rendered) << rendered.error();
    ASSERT_TRUE(rendered->pdf_a_issue);
    // `rfind` with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(rendered->pdf_a_issue->rfind("PDF: ", 0), 0u) << *rendered->pdf_a_issue;
    EXPECT_NE(rendered->pdf_a_issue->find("U+0F00"), std::string::npos) << *rendered->pdf_a_issue;
    const std::string path = write("plain.pdf", rendered->bytes);
    EXPECT_EQ(run("qpdf --check " + path).status, 0);
    // The fallback file must not claim the conformance it failed to reach, so the PDF/A identifier
    // has to be absent from its metadata.
    EXPECT_EQ(run("pdfinfo -meta " + path).out.find("pdfaid"), std::string::npos);
    EXPECT_NE(run("pdftotext " + path + " -").out.find("Text with"), std::string::npos);
}

TEST_F(RenderTest, InvisibleCharactersTheFontLacksLeaveNoMark) {
    Composition c;
    // A soft hyphen and a zero-width joiner between letters; the chip icons
    // with their variation selector; a family emoji joined by ZWJs.
    add_lines(c, add_text(c, "co\u00ADop a\u200Db ⚠️ 📎 👩‍👩‍👧", 10.5f, kDark, 300), std::nullopt, 50, 0, 0);
    auto rendered = render(c, c.paginate(), chrome(), info(), *typesetter_);
    ASSERT_TRUE(rendered) << rendered.error();
    // No issue here means that these characters, unlike the Tibetan one in the test above, were
    // not treated as missing glyphs, which would have forced an ordinary PDF.
    EXPECT_EQ(rendered->pdf_a_issue, std::nullopt) << *rendered->pdf_a_issue;
    const std::string text = run("pdftotext -enc UTF-8 " + write("icons.pdf", rendered->bytes) + " -").out;
    // “coop” is found only if the soft hyphen leaves nothing between the two halves of the word.
    for (const char* expected : {"coop", "⚠", "📎", "👩"}) EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// pdftotext's lines, each in NFC with runs of white space folded to one
// space and none at either end; empty lines left out.
std::vector<std::string> folded_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // GLib returns null for text that is not valid UTF-8; such a line then counts as empty and
        // is left out of the result.
        gchar* nfc = g_utf8_normalize(line.data(), static_cast<gssize>(line.size()), G_NORMALIZE_NFC);
        std::string folded;
        for (const char* p = nfc ? nfc : ""; *p; ++p) {
            // pdftotext puts a form feed between pages, which lands at the start of the next
            // page's first line and would spoil a comparison of whole lines. The cast is needed
            // because `isspace` is undefined for negative values, which the bytes of multi-byte
            // characters can be. As an example, “\f a \t b ” becomes “a b”.
            if (std::isspace(static_cast<unsigned char>(*p)) || *p == '\f') {
                if (!folded.empty() && folded.back() != ' ') folded += ' ';
            } else {
                folded += *p;
            }
        }
        g_free(nfc);
        while (!folded.empty() && folded.back() == ' ') folded.pop_back();
        if (!folded.empty()) out.push_back(folded);
    }
    return out;
}

// Everything a message holds reaches the PDF's text: what follows a NUL,
// and runs of emoji (colour pictures with an invisible text overlay), each
// on the line where it was written. Over the fixed fonts, and over the
// export's own, where more of the emoji come from the colour font.
TEST_F(RenderTest, NulAndEmojiRunsExtractAsWritten) {
    using namespace std::string_literals;
    // The `s` suffix makes a string of the literal's full length. Made from a plain character
    // pointer, it would end at the NUL and the test would check nothing.
    const std::string nul = "Hello\0World and more"s;
    const std::vector<std::string> emoji = {"ok 😑😑😑 done", "👍🏽 family 👨‍👩‍👧", "😑😑😑", "ok 👍👍👍 done",
                                            "👍👍👍", "a 👍🏽👍🏽 b 👨‍👩‍👧👨‍👩‍👧 c", "Hi👍there", "x😑y"};
    auto made = export_typesetter();
    ASSERT_TRUE(made) << made.error();
    Typesetter& own = *made;
    for (Typesetter* typesetter : {typesetter_, &own}) {
        SCOPED_TRACE(typesetter == &own ? "the export's fonts" : "fixed fonts");
        Composition c;
        for (const std::string& s : emoji) {
            // `add_text` is tied to the fixture's typesetter, so the text is laid out here with
            // the one whose turn it is.
            Span span{s, 10.5f, kDark};
            c.texts.push_back(typesetter->spans(std::span(&span, 1), 300));
            add_lines(c, c.texts.size() - 1, std::nullopt, 50, 10, 10);
        }
        Span span{nul, 10.5f, kDark};
        c.texts.push_back(typesetter->spans(std::span(&span, 1), 300));
        add_lines(c, c.texts.size() - 1, std::nullopt, 50, 10, 10);

        auto rendered = render(c, c.paginate(), chrome(), info(), *typesetter);
        ASSERT_TRUE(rendered) << rendered.error();
        EXPECT_EQ(rendered->pdf_a_issue, std::nullopt) << *rendered->pdf_a_issue;
        const std::string path = write(typesetter == &own ? "own.pdf" : "fixed.pdf", rendered->bytes);
        const Output check = run("qpdf --check " + path);
        EXPECT_EQ(check.status, 0) << check.out;
        const Output text = run("pdftotext -enc UTF-8 " + path + " -");
        ASSERT_EQ(text.status, 0) << text.out;
        const auto lines = folded_lines(text.out);
        // Whole lines are compared, so an emoji that slipped onto a neighbouring line fails the
        // check. The expected strings are not folded, so they must already be in NFC with single
        // spaces.
        auto has_line = [&](const std::string& expected) {
            return std::find(lines.begin(), lines.end(), expected) != lines.end();
        };
        // A NUL is expected to read back as one U+FFFD, the replacement character, with the text
        // after it intact.
        EXPECT_TRUE(has_line("Hello\uFFFDWorld and more")) << text.out;
        for (const std::string& expected : emoji)
            EXPECT_TRUE(has_line(expected)) << "no line " << expected << " in\n" << text.out;
    }
}

// A grapheme cluster of 20,001 characters, shaped in pieces, reaches the
// PDF's text whole, in order between the words around it. Its accents
// stack upwards, so pdftotext is asked for the text in drawing order
// (-raw), which puts each piece on a line of its own; white space is left
// out of the comparison. The accents alternate: pdftotext drops a
// character that repeats the one before it at the same place.
TEST_F(RenderTest, LongClusterExtractsWhole) {
    std::string cluster = "a";
    // Ten thousand pairs of accents after the letter give the 20,001 characters.
    for (int i = 0; i < 10'000; ++i) cluster += "\u0301\u0300";
    Composition c;
    // Low on the page, so that the stacked accents stay on it.
    c.rows.push_back(Row{.height = 400});
    add_lines(c, add_text(c, "before " + cluster + " after", 10.5f, kDark, 300), std::nullopt, 50, 10, 10);
    auto rendered = render(c, c.paginate(), chrome(), info(), *typesetter_);
    ASSERT_TRUE(rendered) << rendered.error();
    const Output text = run("pdftotext -raw -enc UTF-8 " + write("cluster.pdf", rendered->bytes) + " -");
    ASSERT_EQ(text.status, 0) << text.out;
    // White space has to go before normalising. A line break between two pieces separates an
    // accent from its base letter, and NFC composes and reorders only characters that stand
    // together; in the other order the two sides could differ.
    auto compact_nfc = [](const std::string& s) {
        std::string kept;
        for (const char ch : s)
            if (!std::isspace(static_cast<unsigned char>(ch))) kept += ch;
        gchar* nfc = g_utf8_normalize(kept.data(), static_cast<gssize>(kept.size()), G_NORMALIZE_NFC);
        std::string out = nfc ? nfc : "";
        g_free(nfc);
        return out;
    };
    EXPECT_NE(compact_nfc(text.out).find(compact_nfc("before" + cluster + "after")), std::string::npos);
}

// The writer's overlay fonts hold 256 glyphs each; emoji after the first
// 255 distinct ones still read as written, line by line.
TEST_F(RenderTest, ManyDistinctEmojiExtractAsWritten) {
    // Three hundred emoji that the colour font has.
    std::string candidates;
    // The range covers 1,024 code points, more than are needed, because not all of them have a
    // usable colour glyph.
    for (gunichar c = 0x1F300; c < 0x1F700; ++c) {
        gchar bytes[8];
        candidates.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
    }
    const Span all{candidates, 10.5f, kDark};
    const Text laid = typesetter_->spans(std::span(&all, 1), 1e6f);
    std::string many;
    std::size_t count = 0;
    for (const Line& line : laid.layout.lines)
        for (const GlyphRun& run : line.runs)
            for (const Glyph& g : run.glyphs) {
                // Takes glyphs from colour fonts only, skips those the font lacks and stops taking
                // at 300, well past the 255 that one overlay font is said to hold.
                if (!run.font->color() || g.missing || count == 300) continue;
                // A space goes before glyphs 0, 8, 16 and so on, which makes words of eight emoji
                // and gives the layout places to break at width 300.
                if (count++ % 8 == 0) many += ' ';
                // The cluster's range gives byte offsets into `candidates`, so a character that
                // was shaped together with its neighbour is copied along with it.
                many += candidates.substr(g.cluster_start, g.cluster_end - g.cluster_start);
            }
    ASSERT_EQ(count, 300u);

    Composition c;
    const std::size_t t = add_text(c, many, 10.5f, kDark, 300);
    add_lines(c, t, std::nullopt, 50, 10, 10);
    auto rendered = render(c, c.paginate(), chrome(), info(), *typesetter_);
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(rendered->pdf_a_issue, std::nullopt) << *rendered->pdf_a_issue;
    const Output text = run("pdftotext -enc UTF-8 " + write("many.pdf", rendered->bytes) + " -");
    const auto lines = folded_lines(text.out);
    std::size_t emoji_lines = 0;
    for (const Line& line : c.texts[t].layout.lines) {
        // The line's source range is gathered as the lowest start and highest end of its runs, so
        // the order in which the runs are stored does not matter.
        std::uint32_t start = UINT32_MAX, end = 0;
        for (const GlyphRun& run : line.runs) {
            start = std::min(start, run.text_start);
            end = std::max(end, run.text_end);
        }
        // Folding drops the space that can stand at either end of a wrapped line, just as it does
        // for the extracted text. `at(0)` throws if nothing is left of the line.
        const std::string expected = folded_lines(many.substr(start, end - start)).at(0);
        // Only a line with a byte above 0x7F, part of a multi-byte character, can hold emoji;
        // others are not counted.
        if (!std::any_of(expected.begin(), expected.end(), [](char ch) { return ch & 0x80; })) continue;
        ++emoji_lines;
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "no line " << expected << " in\n" << text.out;
    }
    // Proves that the loop really compared lines and did not skip its way to a pass.
    EXPECT_GT(emoji_lines, 10u);
}

TEST_F(RenderTest, RefusedPageSizeIsAnError) {
    Composition c;
    c.width = 0;
    auto rendered = render(c, c.paginate(), chrome(), info(), *typesetter_);
    ASSERT_FALSE(rendered);
    // The whole error is compared, so the text must arrive without the “PDF: ” prefix that the
    // writer's own errors carry.
    EXPECT_EQ(rendered.error(), error::Error::format("bad page size"));
}

TEST_F(RenderTest, EmptyCompositionStillHasHeaderAndFooter) {
    Composition c;
    Chrome ch = chrome();
    ch.page_footer = false;
    // Assigning null empties the function, which is how a document without page labels is
    // described.
    ch.page_label = nullptr;
    auto rendered = render(c, c.paginate(), ch, info(), *typesetter_);
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(rendered->pdf_a_issue, std::nullopt);
    const std::string text = run("pdftotext " + write("empty.pdf", rendered->bytes) + " -").out;
    EXPECT_NE(text.find("Times in America/New_York"), std::string::npos) << text;
    EXPECT_NE(text.find("Messages with Ann Example"), std::string::npos);
    EXPECT_EQ(text.find("Page 1"), std::string::npos);
}

TEST_F(RenderTest, BubbleSplitOverTwoPagesIsDrawnOnBoth) {
    Composition c = three_pages();
    // `three_pages` adds the long message last, so its bubble is the last in the list.
    const std::size_t long_bubble = c.bubbles.size() - 1;
    // Loose lines fill page 2 and run on to page 3.
    for (Row& row : c.rows)
        if (row.bubble == long_bubble) row.keep_with_next = false;
    Pages pages = c.paginate();
    ASSERT_EQ(pages.size(), 3u);
    std::vector<std::size_t> pages_with_bubble;
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const auto& [bubble, extent] : bubble_extents(c, pages[p]))
            if (bubble == long_bubble) {
                pages_with_bubble.push_back(p);
                // Only as tall as its rows on that page.
                EXPECT_GE(extent.first, 76.0f);
                EXPECT_LE(extent.second, 712.0f);
            }
    // These are 0-based page indices. The `find_if` further down is dereferenced unchecked and
    // relies on this assertion having found the bubble on both pages.
    ASSERT_EQ(pages_with_bubble, (std::vector<std::size_t>{1, 2}));

    // And on paper: the bubble's grey shows at its left edge on both pages.
    auto rendered = render(c, pages, chrome(), info(), *typesetter_);
    ASSERT_TRUE(rendered);
    const std::string path = write("split.pdf", rendered->bytes);
    for (int page : {2, 3}) {
        const std::string png = (dir_ / ("p" + std::to_string(page))).string();
        // At 72 dots per inch one pixel is one point, so layout coordinates can be used below as
        // pixel positions. pdftoppm counts pages from 1, hence pages 2 and 3 for the indices 1 and
        // 2.
        ASSERT_EQ(run("pdftoppm -r 72 -png -f " + std::to_string(page) + " -l " + std::to_string(page) +
                      " -singlefile " + path + " " + png).status, 0);
        std::ifstream in(png + ".png", std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto picture = Picture::decode(bytes);
        ASSERT_TRUE(picture);
        auto pixels = (*picture)->pixels();
        ASSERT_TRUE(pixels);
        // Binding the returned vector to a reference keeps it alive to the end of the loop body,
        // which `e` needs because it refers to an element inside it.
        const auto& extents = bubble_extents(c, pages[static_cast<std::size_t>(page - 1)]);
        const auto& e = std::find_if(extents.begin(), extents.end(),
                                     [&](const auto& x) { return x.first == long_bubble; })->second;
        // x 52 lies between the bubble's left edge at 50 and its text at 59, so no letter can
        // cover the pixel. Halfway down the extent it is also clear of the rounded corners: an
        // extent of 100 to 300 gives y 200.
        const std::uint32_t x = 52, y = static_cast<std::uint32_t>((e.first + e.second) / 2);
        std::uint32_t v;
        // A pixel is four bytes, found by stride because rows may be padded. Copying it avoids an
        // unaligned read, and the mask below drops the byte that is not colour.
        std::memcpy(&v, &pixels->data[y * pixels->stride + x * 4], 4);
        EXPECT_EQ(v & 0xFFFFFF, 0xECECF0u) << "page " << page;
    }
}

TEST(RoundedPath, RadiusIsLimitedToHalfTheSides) {
    auto path = rounded_path(50, 100, 200, 12, 9);
    ASSERT_TRUE(path);
    // One move, four sides, four corners and the closing segment make ten.
    ASSERT_EQ(path->size(), 10u);
    EXPECT_EQ(path->front().op, PathSegment::Op::Move);
    EXPECT_FLOAT_EQ(path->front().points[0], 56);  // x + 6: radius 6, not 9
    EXPECT_FLOAT_EQ((*path)[1].points[0], 244);    // x + w - 6
    EXPECT_FLOAT_EQ((*path)[2].points[5], 106);    // first corner ends at y + 6
    EXPECT_EQ(path->back().op, PathSegment::Op::Close);

    auto square = rounded_path(0, 0, 10, 10, 0);
    ASSERT_TRUE(square);
    EXPECT_FLOAT_EQ((*square)[2].points[0], 10);
    // A width that is not a number gives no path at all, so such a value cannot reach the writer
    // as a coordinate.
    EXPECT_FALSE(rounded_path(0, 0, std::nanf(""), 10, 2));
}

TEST(ImageRenders, AcceptsOrdinaryPicturesOnly) {
    const std::uint8_t rgb[] = {1, 2, 3};
    // Comparing the result with a plain bool also checks that the call succeeded: an error equals
    // neither `true` nor `false`, so a refused picture and a failed call stay distinct.
    EXPECT_EQ(image_renders(*Picture::decode(testing::png_bytes(3, 3, 9, 9, 9))), true);
    EXPECT_EQ(image_renders(*Picture::decode(testing::jpeg_bytes(3, 3, 3, rgb))), true);
    EXPECT_EQ(image_renders(nullptr), false);
    // A picture whose bytes no longer decode cannot be drawn.
    const std::string junk = "junk";
    // The picture is built directly, without `Picture::decode`, so it can claim to be a 3 by 3 PNG
    // while holding four bytes of junk. The trial document is then what has to find this out.
    EXPECT_EQ(image_renders(std::make_shared<const Picture>(
                  Picture::Format::Png, 3, 3, std::vector<std::uint8_t>(junk.begin(), junk.end()), false)),
              false);
}

}  // namespace
}  // namespace pdf

namespace pdf {
namespace {

using testing::render;

// The same input gives the same bytes: the file ID, dates and font subset
// names depend on the content only.
TEST(RenderReproducible, SameInputSameBytes) {
    auto document = testing::text_and_picture("Same text 👍 every time", testing::png_bytes(5, 5, 9, 99, 199), 50, 80);
    const Composition& c = document.composition;
    PdfInfo info;
    info.title = "Title";
    info.creator = "Quorvance 0.1.0";
    auto first = render(c, c.paginate(), document.chrome, info, document.typesetter);
    // The second rendering goes through the same typesetter, so anything the first one left behind
    // in it must not change the output either.
    auto second = render(c, c.paginate(), document.chrome, info, document.typesetter);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->pdf_a_issue);
    // Comparing inside `EXPECT_TRUE` makes a failure report just false, not the contents of two
    // PDFs.
    EXPECT_TRUE(first->bytes == second->bytes);
}

// An error of the page source (the rows could not be laid out) is the
// rendering's error: it is not taken for a PDF/A failure and the pages are
// not asked for again.
TEST(RenderPages, SourceErrorEndsTheRendering) {
    int calls = 0;
    PdfInfo info;
    info.title = "t";
    const PageSource failing = [&](const DrawPage&) -> Result<void> {
        ++calls;
        // “Not found” is not a `Format` error, the one kind that leads to a second attempt, so the
        // source must have been called exactly once. It fails before drawing any page.
        return fail(error::Error::not_found("rows"));
    };
    auto rendered = render_pages(612, 792, 50, info, failing, fs::temp_directory_path());
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().kind(), error::Kind::NotFound);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace pdf
