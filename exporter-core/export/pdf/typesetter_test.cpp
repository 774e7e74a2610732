#include "export/pdf/typesetter.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "export/pdf/export_fonts.h"
#include "fixtures/fixed_fonts.h"

namespace pdf {
namespace {

constexpr Ink kDark{24, 24, 27};
constexpr Ink kGrey{105, 105, 112};

class TypesetterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = fixed_typesetter();
        ASSERT_TRUE(made) << made.error();
        typesetter_ = new Typesetter(std::move(*made));
    }
    void SetUp() override {
        ASSERT_NE(typesetter_, nullptr) << "the fixed test fonts could not be loaded (see the suite's set-up)";
    }
    static void TearDownTestSuite() {
        delete typesetter_;
        typesetter_ = nullptr;
    }
    static Text lay(std::string_view s, float width, float size = 10.5f) {
        Span span{s, size, kDark};
        return typesetter_->spans(std::span(&span, 1), width);
    }
    // The text that the glyphs of a line stand for, cluster by cluster.
    static std::size_t glyph_count(const Line& line) {
        std::size_t n = 0;
        for (const GlyphRun& run : line.runs) n += run.glyphs.size();
        return n;
    }
    static float line_right(const Line& line) {
        float right = 0;
        for (const GlyphRun& run : line.runs)
            for (const Glyph& g : run.glyphs) right = std::max(right, run.x + g.x + g.advance);
        return right;
    }
    static float line_left(const Line& line) {
        float left = 1e9f;
        for (const GlyphRun& run : line.runs)
            for (const Glyph& g : run.glyphs) left = std::min(left, run.x + g.x);
        return left;
    }
    static Typesetter* typesetter_;
};
Typesetter* TypesetterTest::typesetter_ = nullptr;

TEST_F(TypesetterTest, MixedSizesTakeTheLineHeightOfTheLargest) {
    const Span spans[] = {{"#12  ", 7.5f, kGrey}, {"Ann (+1 555)", 8.5f, kDark, true},
                          {"  ·  Mar 4, 2025", 8.0f, kGrey}};
    Text text = typesetter_->spans(spans, 512);
    ASSERT_EQ(text.line_count(), 1u);
    EXPECT_NEAR(text.layout.lines[0].bottom - text.layout.lines[0].top, 1.28f * 8.5f, 0.01f);
    EXPECT_NEAR(text.height(), 10.88f, 0.01f);
    EXPECT_EQ(text.source, "#12  Ann (+1 555)  ·  Mar 4, 2025");
    // Every run carries its span's size and ink.
    for (const GlyphRun& run : text.layout.lines[0].runs) {
        const std::size_t at = run.text_start;
        const float expected = at < 5 ? 7.5f : at < 17 ? 8.5f : 8.0f;
        EXPECT_EQ(run.size, expected);
        EXPECT_EQ(run.ink, at >= 5 && at < 17 ? kDark : kGrey);
    }
}

TEST_F(TypesetterTest, LineBreaking) {
    // A line feed ends a line even when the text would fit.
    EXPECT_EQ(lay("one two", 300).line_count(), 1u);
    EXPECT_EQ(lay("one\ntwo", 300).line_count(), 2u);
    // An empty text has no lines and no height.
    Text empty = lay("", 300);
    EXPECT_EQ(empty.line_count(), 0u);
    EXPECT_EQ(empty.height(), 0);
    // Width 0 breaks at width 1: one grapheme cluster per line.
    EXPECT_EQ(lay("abcé", 0).line_count(), 4u);
}

TEST_F(TypesetterTest, LongUrlWrapsInsideTheWidthWithoutHyphen) {
    const std::string url =
        "https://example.com/a/very/long/path/that/does/not/fit/on/one/line/at/all/"
        "index.html?query=parameter&another=value";
    Text text = lay(url, 120);
    ASSERT_GT(text.line_count(), 2u);
    EXPECT_LE(text.width(), 120.0f);
    std::size_t glyphs = 0;
    std::size_t clusters = 0;
    std::string rebuilt;
    for (const Line& line : text.layout.lines) {
        EXPECT_LE(line_right(line), 120.01f);
        glyphs += glyph_count(line);
        for (const GlyphRun& run : line.runs)
            for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
                const Glyph& g = run.glyphs[i];
                if (i > 0 && g.cluster_start == run.glyphs[i - 1].cluster_start) continue;
                ++clusters;
                rebuilt += text.source.substr(g.cluster_start, g.cluster_end - g.cluster_start);
            }
    }
    // One glyph per cluster ("fi" is one ligature): no hyphen was added.
    EXPECT_EQ(glyphs, clusters);
    EXPECT_EQ(rebuilt, url);
}

// A NUL is laid out like any other character: drawn as U+FFFD, with the
// text after it kept and every cluster range in step with the source bytes.
TEST_F(TypesetterTest, NulCharactersAreLaidOutWithTheRestOfTheText) {
    using namespace std::string_literals;
    for (const std::string& s : {"Hello\0World and more"s, "\0"s, "\0\0x"s, "end\0"s, "a\0\nb\0\0c"s}) {
        SCOPED_TRACE(::testing::PrintToString(s));
        Text text = lay(s, 300);
        EXPECT_EQ(text.source, s);
        std::vector<bool> covered(s.size(), false);
        for (const Line& line : text.layout.lines)
            for (const GlyphRun& run : line.runs)
                for (const Glyph& g : run.glyphs) {
                    ASSERT_LE(g.cluster_end, s.size());
                    ASSERT_LT(g.cluster_start, g.cluster_end);
                    for (std::uint32_t b = g.cluster_start; b < g.cluster_end; ++b) covered[b] = true;
                    EXPECT_FALSE(g.missing);
                    EXPECT_NE(g.id, 0u);
                    if (s[g.cluster_start] == '\0') {
                        EXPECT_EQ(g.cluster_end, g.cluster_start + 1);
                    }
                }
        for (std::size_t b = 0; b < s.size(); ++b)
            if (s[b] != '\n') {
                EXPECT_TRUE(covered[b]) << "byte " << b << " has no glyph";
            }
    }
    // The NUL is as wide as a replacement character, and a line feed after
    // one still ends the line.
    EXPECT_NEAR(lay("a\0b"s, 300).width(), lay("a\uFFFDb", 300).width(), 0.001f);
    EXPECT_EQ(lay("a\0\nb"s, 300).line_count(), 2u);

    // Spans after a NUL keep their own styles.
    const std::string first = "x\0"s, second = "y\0z"s;
    const Span spans[] = {{first, 8, kGrey}, {second, 12, kDark}};
    Text styled = typesetter_->spans(spans, 300);
    ASSERT_EQ(styled.source, "x\0y\0z"s);
    for (const Line& line : styled.layout.lines)
        for (const GlyphRun& run : line.runs) {
            EXPECT_EQ(run.size, run.text_start < 2 ? 8 : 12) << run.text_start;
            EXPECT_EQ(run.ink, run.text_start < 2 ? kGrey : kDark);
            EXPECT_LE(run.text_end, styled.source.size());
        }
}

// Where each line of a text starts and ends in its source.
std::vector<std::pair<std::uint32_t, std::uint32_t>> line_ranges(const Text& text) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (const Line& line : text.layout.lines) {
        std::uint32_t start = UINT32_MAX, end = 0;
        for (const GlyphRun& run : line.runs) {
            start = std::min(start, run.text_start);
            end = std::max(end, run.text_end);
        }
        ranges.emplace_back(start, end);
    }
    return ranges;
}

// A pasted document without a space: 2 MB laid out in lines that each hold
// as much as fits, in time that grows with the length (the benchmark has
// the figures), with no width overflowing on the way.
TEST_F(TypesetterTest, LongUnbrokenTextFillsEveryLineToTheWidth) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string pasted(2'000'000, ' ');
    std::uint32_t state = 7;
    for (char& c : pasted) {
        state = state * 1664525u + 1013904223u;
        c = kAlphabet[(state >> 16) % (sizeof kAlphabet - 1)];
    }
    const float width = 0.66f * 512;
    const Text text = lay(pasted, width);
    ASSERT_GT(text.line_count(), 30'000u);
    EXPECT_LE(text.width(), width);
    const auto ranges = line_ranges(text);
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().second, pasted.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Line& line = text.layout.lines[i];
        ASSERT_LE(line_right(line), width + 0.01f) << "line " << i;
        if (i + 1 == ranges.size()) break;
        ASSERT_EQ(ranges[i].second, ranges[i + 1].first) << "line " << i;
        // The next line's first character would not have fitted (give or
        // take its kerning with the character before it, which a point or
        // two covers).
        const Glyph& next = text.layout.lines[i + 1].runs.front().glyphs.front();
        ASSERT_GT(line_right(line) + next.advance, width - 2) << "line " << i;
        ASSERT_GT(text.layout.lines[i + 1].top, line.top);
    }
}

// A long text (laid out a window at a time) has the lines its paragraphs
// have when each is laid out alone (whole), glyph for glyph.
TEST_F(TypesetterTest, LongTextHasTheLinesOfItsParagraphs) {
    std::vector<std::string> paragraphs;
    for (int p = 0; p < 4; ++p) {
        std::string paragraph;
        for (int i = 0; paragraph.size() < 3000; ++i)
            paragraph += "Paragraph " + std::to_string(p) + " sentence " + std::to_string(i) +
                         " with a link https://example.com/" + std::string(40 + i % 50, 'x') +
                         "/index.html and 👍🏽 emoji. ";
        paragraphs.push_back(paragraph);
    }
    std::string whole;
    for (const std::string& paragraph : paragraphs) whole += paragraph + "\n";
    whole.pop_back();
    const Text long_text = lay(whole, 300);
    std::size_t line = 0;
    std::uint32_t offset = 0;
    for (const std::string& paragraph : paragraphs) {
        const Text alone = lay(paragraph, 300);
        for (const Line& expected : alone.layout.lines) {
            ASSERT_LT(line, long_text.line_count());
            const Line& actual = long_text.layout.lines[line++];
            EXPECT_NEAR(actual.bottom - actual.top, expected.bottom - expected.top, 1e-4f);
            ASSERT_EQ(actual.runs.size(), expected.runs.size()) << "line " << line - 1;
            for (std::size_t r = 0; r < actual.runs.size(); ++r) {
                const GlyphRun& a = actual.runs[r];
                const GlyphRun& e = expected.runs[r];
                EXPECT_EQ(a.font, e.font);
                EXPECT_EQ(a.x, e.x);
                EXPECT_EQ(a.text_start, e.text_start + offset);
                EXPECT_EQ(a.text_end, e.text_end + offset);
                ASSERT_EQ(a.glyphs.size(), e.glyphs.size());
                for (std::size_t g = 0; g < a.glyphs.size(); ++g) {
                    EXPECT_EQ(a.glyphs[g].id, e.glyphs[g].id);
                    EXPECT_EQ(a.glyphs[g].x, e.glyphs[g].x);
                    EXPECT_EQ(a.glyphs[g].cluster_start, e.glyphs[g].cluster_start + offset);
                }
            }
        }
        offset += static_cast<std::uint32_t>(paragraph.size()) + 1;
    }
    EXPECT_EQ(line, long_text.line_count());
}

// A page header draws the first line of a title of any length; laying out
// only that line gives it exactly as the whole text has it.
TEST_F(TypesetterTest, TheFirstLinesAloneAreThoseOfTheWholeText) {
    std::string name;
    for (int i = 0; name.size() < 60'000; ++i) name += "Alexandra-" + std::to_string(i) + " Okonkwo ";
    for (const std::string& title : {std::string("Messages with Ann"), "Messages with " + name.substr(0, 5000),
                                     "Messages with " + name}) {
        const Text whole = lay(title, 300);
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            Span span{title, 10.5f, kDark};
            const Text first = typesetter_->spans(std::span(&span, 1), 300, count);
            ASSERT_EQ(first.line_count(), std::min(count, whole.line_count())) << title.size();
            EXPECT_EQ(first.source, title);
            float widest = 0;
            for (std::size_t i = 0; i < first.line_count(); ++i) {
                const Line& a = first.layout.lines[i];
                const Line& e = whole.layout.lines[i];
                EXPECT_EQ(a.top, e.top);
                EXPECT_EQ(a.baseline, e.baseline);
                ASSERT_EQ(a.runs.size(), e.runs.size());
                for (std::size_t r = 0; r < a.runs.size(); ++r) {
                    EXPECT_EQ(a.runs[r].text_start, e.runs[r].text_start);
                    EXPECT_EQ(a.runs[r].text_end, e.runs[r].text_end);
                    ASSERT_EQ(a.runs[r].glyphs.size(), e.runs[r].glyphs.size());
                    for (std::size_t g = 0; g < a.runs[r].glyphs.size(); ++g)
                        EXPECT_EQ(a.runs[r].glyphs[g].x, e.runs[r].glyphs[g].x);
                }
                widest = std::max(widest, line_right(a));
            }
            EXPECT_LE(first.width(), widest + 0.01f);
        }
    }
}

TEST_F(TypesetterTest, TrailingSpacesAreNotCountedInTheWidth) {
    EXPECT_NEAR(lay("trailing      ", 300).width(), lay("trailing", 300).width(), 0.001f);
    EXPECT_GT(lay("      leading", 300).width(), lay("leading", 300).width());
}

TEST_F(TypesetterTest, ArabicLineStaysInsideItsWidth) {
    Text text = lay("مرحبا بالعالم", 300);
    ASSERT_EQ(text.line_count(), 1u);
    const Line& line = text.layout.lines[0];
    ASSERT_FALSE(line.runs.empty());
    EXPECT_TRUE(line.runs[0].right_to_left);
    EXPECT_GT(text.width(), 10.0f);
    EXPECT_LT(text.width(), 300.0f);
    EXPECT_GE(line_left(line), -0.01f);
    EXPECT_NEAR(line_right(line), text.width(), 0.01f);
    for (const GlyphRun& run : line.runs)
        for (const Glyph& g : run.glyphs) EXPECT_FALSE(g.missing);
}

TEST_F(TypesetterTest, FontsResolveThroughTheGenericFamilies) {
    auto font_file = [](const Text& text, std::size_t run = 0) {
        return text.layout.lines.at(0).runs.at(run).font->file();
    };
    EXPECT_NE(font_file(lay("Hello", 300)).find("DejaVuSans.ttf"), std::string::npos);
    Span mono{"sha", 8.5f, kDark, false, false, true};
    EXPECT_NE(font_file(typesetter_->spans(std::span(&mono, 1), 300)).find("DejaVuSansMono"),
              std::string::npos);
    Span bold{"Ann", 8.5f, kDark, true};
    EXPECT_NE(font_file(typesetter_->spans(std::span(&bold, 1), 300)).find("DejaVuSans-Bold"),
              std::string::npos);
    // The emoji is not in DejaVu: it comes from the fallback colour font.
    Text emoji = lay("ok 👍", 300);
    const GlyphRun& last = emoji.layout.lines.at(0).runs.back();
    EXPECT_NE(last.font->file().find("NotoColorEmoji"), std::string::npos);
    EXPECT_TRUE(last.font->color());
    ASSERT_EQ(last.glyphs.size(), 1u);
    EXPECT_EQ(emoji.source.substr(last.glyphs[0].cluster_start,
                                  last.glyphs[0].cluster_end - last.glyphs[0].cluster_start),
              "👍");
    EXPECT_FALSE(last.glyphs[0].missing);
    // The colour font's bitmap is scaled to the size asked for: the emoji
    // is about as wide as it is tall, not as wide as its bitmap strike.
    EXPECT_GT(last.glyphs[0].advance, 10.5f);
    EXPECT_LT(last.glyphs[0].advance, 2 * 10.5f);
    // The colour font's bitmap metrics do not make the line taller.
    EXPECT_NEAR(emoji.height(), 1.28f * 10.5f, 0.1f);
    EXPECT_NEAR(lay("👍\n👍", 300).height(), 2 * 1.28f * 10.5f, 0.1f);
}

}  // namespace
}  // namespace pdf

namespace pdf {
namespace {

float advance_of(const Text& text) {
    float sum = 0;
    for (const Line& line : text.layout.lines)
        for (const GlyphRun& run : line.runs)
            for (const Glyph& g : run.glyphs) sum += g.advance;
    return sum;
}

// Over the export's fonts: the default list gives a proportional face and
// the monospaced list a monospaced one.
TEST(ExportTypesetter, GenericFamiliesResolve) {
    auto made = export_typesetter();
    ASSERT_TRUE(made) << made.error();
    Typesetter& typesetter = *made;
    auto lay = [&](std::string_view s, bool mono) {
        Span span{s, 10, {0, 0, 0}, false, false, mono};
        return typesetter.spans(std::span(&span, 1), 500);
    };
    const Text narrow = lay("iiiiiiii", false), wide = lay("MMMMMMMM", false);
    ASSERT_EQ(narrow.line_count(), 1u);
    ASSERT_TRUE(narrow.layout.lines[0].runs.at(0).font);
    EXPECT_LT(advance_of(narrow), advance_of(wide));
    EXPECT_NEAR(advance_of(lay("iiiiiiii", true)), advance_of(lay("MMMMMMMM", true)), 0.01f);
    for (const Glyph& g : narrow.layout.lines[0].runs[0].glyphs) EXPECT_FALSE(g.missing);
}

// One grapheme cluster of 20,001 characters ("a" and 20,000 combining
// acute accents) keeps every character, in runs that follow each other
// through the source; it is shaped in runs of a bounded length (shaping a
// cluster whole costs the square of its length). Laid out whole and for a
// first line alone.
TEST_F(TypesetterTest, LongClusterIsShapedInBoundedRunsAndKeepsEveryCharacter) {
    std::string cluster = "a";
    for (int i = 0; i < 20'000; ++i) cluster += "\u0301";
    const std::string source = "x " + cluster + " y";
    for (const std::size_t max_lines : {std::numeric_limits<std::size_t>::max(), std::size_t{1}}) {
        SCOPED_TRACE(max_lines);
        const Span span{source, 10.5f, kDark};
        const Text text = typesetter_->spans(std::span(&span, 1), 300, max_lines);
        EXPECT_EQ(text.source, source);
        ASSERT_EQ(text.line_count(), 1u);
        std::uint32_t covered = 0;
        std::size_t runs = 0;
        for (const GlyphRun& run : text.layout.lines[0].runs) {
            EXPECT_EQ(run.text_start, covered);
            covered = run.text_end;
            EXPECT_LE(g_utf8_strlen(source.data() + run.text_start, run.text_end - run.text_start), 100);
            for (const Glyph& g : run.glyphs) {
                EXPECT_GE(g.cluster_start, run.text_start);
                EXPECT_LE(g.cluster_end, run.text_end);
                EXPECT_FALSE(g.missing);
            }
            ++runs;
        }
        EXPECT_EQ(covered, source.size());
        EXPECT_GT(runs, 20'000u / 100);
    }
}

}  // namespace
}  // namespace pdf

namespace pdf {
namespace {

// Pango matches fonts on threads of its own, each holding the font map; a
// typesetter dropped right after its first layouts must not race them.
TEST(TypesetterLifetime, DroppedRightAfterItsFirstLayouts) {
    auto made = fixed_font_config();
    ASSERT_TRUE(made) << made.error();
    FcConfig* config = *made;
    for (int round = 0; round < 20; ++round) {
        Typesetter typesetter(config);
        for (float size : {7.5f, 8.0f, 10.5f, 13.0f}) {
            const Span spans[] = {{"Plain text ", size, kDark}, {"bold مرحبا 👍", size, kGrey, true}};
            EXPECT_GT(typesetter.spans(spans, 300).line_count(), 0u);
        }
    }
    FcConfigDestroy(config);
}

}  // namespace
}  // namespace pdf
