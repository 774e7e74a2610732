/*
 * Round-trips pieces through LayoutFile and checks that what comes back is what went in. The
 * fixture loads one Typesetter for the whole suite, and mixed_piece uses it to build a Composition
 * with varied texts, rows and items. The first test encodes pieces into blocks, appends them,
 * reads them by index and hands each pair to expect_same, which compares lengths by their bits and
 * fonts and pictures by address. The second test appends shortened and altered blocks and expects
 * an error for each non-empty cut, and no crash for a changed byte.
 */
#include "export/pdf/layout_file.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "fixtures/fixed_fonts.h"
#include "export/pdf/picture.h"
#include "fixtures/pdf_pictures.h"
#include "export/pdf/typesetter.h"
#include "fixtures/temp_dir.h"

namespace pdf {
namespace {

// Two different inks, used side by side by add, so that the ink of a run is checked with more than
// one value in a text.
constexpr Ink kDark{24, 24, 27};
constexpr Ink kGrey{105, 105, 112};

// Comparing bits is stricter than comparing floats: 0.0f and -0.0f are equal as floats but differ
// here, and a NaN with the same bits counts as equal.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// An item's kind and fields, lengths as their bits.
std::vector<std::uint64_t> fields(const Item& item) {
    // The variant index goes first, so two items of different kinds differ even when their numbers
    // happen to agree.
    std::vector<std::uint64_t> out{item.index()};
    // Packs the channels into one number, for example {105, 105, 112} into 0x696970. Nothing is
    // lost while each channel stays within 0 to 255.
    auto ink = [&](Ink i) { out.push_back(i.r << 16 | i.g << 8 | i.b); };
    auto real = [&](float v) { out.push_back(bits(v)); };
    std::visit(
        [&](const auto& it) {
            using T = std::decay_t<decltype(it)>;
            if constexpr (std::is_same_v<T, Item::Text>) {
                real(it.x), real(it.y), out.push_back(it.text), out.push_back(it.lines.start);
                out.push_back(it.lines.end);
            } else if constexpr (std::is_same_v<T, Item::Image>) {
                real(it.x), real(it.y), real(it.width), real(it.height), out.push_back(it.image);
            } else if constexpr (std::is_same_v<T, Item::Fill>) {
                ink(it.ink), real(it.x), real(it.y), real(it.width), real(it.height), real(it.radius);
            } else if constexpr (std::is_same_v<T, Item::Outline>) {
                ink(it.ink), real(it.x), real(it.y), real(it.width), real(it.height), real(it.line_width);
                real(it.radius);
            } else {
                // Takes whatever the branches above did not, here Item::Rule. A new kind of item
                // that also has x, width and y would compile and land here, with its other fields
                // left out of the comparison, so give it a branch of its own.
                real(it.x), real(it.width), real(it.y);
            }
        },
        static_cast<const Item::variant&>(item));
    // The static_cast above goes to the variant base of Item, so the visit picks its alternative
    // on the base class itself.
    return out;
}

// Field by field, every length bit for bit, fonts and pictures by identity.
void expect_same(const Composition& a, const Composition& b) {
    // An ASSERT leaves only this helper, not the test that called it. Each size is asserted before
    // the loop that indexes both sides, so a shorter vector in `b` is reported and not read past
    // its end.
    EXPECT_EQ(bits(a.width), bits(b.width));
    EXPECT_EQ(bits(a.height), bits(b.height));
    EXPECT_EQ(bits(a.margin), bits(b.margin));
    ASSERT_EQ(a.texts.size(), b.texts.size());
    for (std::size_t t = 0; t < a.texts.size(); ++t) {
        const Text& x = a.texts[t];
        const Text& y = b.texts[t];
        EXPECT_EQ(x.source, y.source);
        EXPECT_EQ(bits(x.layout.width), bits(y.layout.width));
        ASSERT_EQ(x.layout.lines.size(), y.layout.lines.size()) << x.source;
        for (std::size_t l = 0; l < x.layout.lines.size(); ++l) {
            const Line& p = x.layout.lines[l];
            const Line& q = y.layout.lines[l];
            EXPECT_EQ(bits(p.top), bits(q.top));
            EXPECT_EQ(bits(p.bottom), bits(q.bottom));
            EXPECT_EQ(bits(p.baseline), bits(q.baseline));
            ASSERT_EQ(p.runs.size(), q.runs.size());
            for (std::size_t r = 0; r < p.runs.size(); ++r) {
                const GlyphRun& m = p.runs[r];
                const GlyphRun& n = q.runs[r];
                // Compares addresses: the run read back has to hold the very font object it was
                // laid out with, not an equal copy.
                EXPECT_EQ(m.font.get(), n.font.get());
                EXPECT_EQ(bits(m.size), bits(n.size));
                EXPECT_EQ(m.ink, n.ink);
                EXPECT_EQ(bits(m.x), bits(n.x));
                EXPECT_EQ(m.right_to_left, n.right_to_left);
                EXPECT_EQ(m.text_start, n.text_start);
                EXPECT_EQ(m.text_end, n.text_end);
                ASSERT_EQ(m.glyphs.size(), n.glyphs.size());
                for (std::size_t g = 0; g < m.glyphs.size(); ++g) {
                    const Glyph& i = m.glyphs[g];
                    const Glyph& j = n.glyphs[g];
                    EXPECT_EQ(i.id, j.id);
                    EXPECT_EQ(i.missing, j.missing);
                    EXPECT_EQ(bits(i.x), bits(j.x));
                    EXPECT_EQ(bits(i.x_offset), bits(j.x_offset));
                    EXPECT_EQ(bits(i.y_offset), bits(j.y_offset));
                    EXPECT_EQ(bits(i.advance), bits(j.advance));
                    EXPECT_EQ(i.cluster_start, j.cluster_start);
                    EXPECT_EQ(i.cluster_end, j.cluster_end);
                }
            }
        }
    }
    ASSERT_EQ(a.images.size(), b.images.size());
    // Two null pictures compare equal, which is how the empty second entry of mixed_piece is
    // checked.
    for (std::size_t i = 0; i < a.images.size(); ++i) EXPECT_EQ(a.images[i].get(), b.images[i].get());
    ASSERT_EQ(a.bubbles.size(), b.bubbles.size());
    for (std::size_t i = 0; i < a.bubbles.size(); ++i) {
        EXPECT_EQ(a.bubbles[i].border, b.bubbles[i].border);
        EXPECT_EQ(bits(a.bubbles[i].x), bits(b.bubbles[i].x));
        EXPECT_EQ(bits(a.bubbles[i].width), bits(b.bubbles[i].width));
        EXPECT_EQ(a.bubbles[i].fill, b.bubbles[i].fill);
    }
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const Row& x = a.rows[i];
        const Row& y = b.rows[i];
        EXPECT_EQ(x.bubble, y.bubble);
        EXPECT_EQ(x.message, y.message);
        EXPECT_EQ(bits(x.height), bits(y.height));
        EXPECT_EQ(x.keep_with_next, y.keep_with_next);
        EXPECT_EQ(x.break_before, y.break_before);
        ASSERT_EQ(x.items.size(), y.items.size());
        for (std::size_t k = 0; k < x.items.size(); ++k)
            EXPECT_EQ(fields(x.items[k]), fields(y.items[k])) << "item " << k << " of row " << i;
    }
}

// Loading the fonts is done once per suite. The typesetter is held by a raw static pointer, made
// in SetUpTestSuite and deleted in TearDownTestSuite, and the tests reach it through the static
// helpers.
class LayoutFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = fixed_typesetter();
        // A failed ASSERT returns from this function before the assignment below, so typesetter_
        // stays null.
        ASSERT_TRUE(made) << made.error();
        typesetter_ = new Typesetter(std::move(*made));
    }
    void SetUp() override {
        // Stops a test before add would dereference the null pointer left by a failed suite
        // set-up.
        ASSERT_NE(typesetter_, nullptr) << "the fixed test fonts could not be loaded (see the suite's set-up)";
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also holds when the set-up failed.
        delete typesetter_;
        typesetter_ = nullptr;
    }

    // Lays out `s` behind a small grey prefix and returns the index of the new text in c.texts.
    // Each text thus mixes two sizes and two inks, and even an empty `s` leaves the prefix to lay
    // out.
    static std::size_t add(Composition& c, std::string_view s, float width, float size = 10.5f, bool bold = false) {
        const Span spans[] = {{"#7  ", 7.5f, kGrey}, {s, size, kDark, bold}};
        c.texts.push_back(typesetter_->spans(spans, width));
        return c.texts.size() - 1;
    }

    // Every kind of text the export lays out, and every kind of item.
    static Composition mixed_piece(const std::shared_ptr<const Picture>& picture) {
        Composition c;
        c.width = 595.28f;
        c.height = 841.89f;
        const char* texts[] = {
            "Short message 12 ok",
            "see https://example.com/path/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop and words",
            "Emoji \U0001F44D\U0001F3FD and a family \U0001F468\u200D\U0001F469\u200D\U0001F467 in a line",
            "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 hello \u05E9\u05DC\u05D5\u05DD",
            "soft\u00ADhyphen, zero\u200Bwidth and a NUL\0 inside",
            "a character no font has: \U000E0001\U0010FFFD end",
            "line one\nline two\n\nline four\ttabbed",
            "",
        };
        // The width, 0.66 of 495.28, is about 326.88 and has no exact float form, so a length that
        // was rounded on its way through the file would show up in the bit comparison.
        for (const char* s : texts) add(c, s, 0.66f * 495.28f);
        // The length is given because a plain C string would end at the NUL: 10 bytes before it,
        // the NUL itself and 6 after it make 17.
        add(c, std::string_view("with a NUL\0 in it", 17), 200);
        add(c, "Bold header text", 1, 8.5f, true);
        c.images.push_back(picture);
        // A missing picture must keep its place in the list, since items refer to pictures by
        // index.
        c.images.push_back(nullptr);
        // One bubble without a border and one with, so both states of the optional are written and
        // read.
        c.bubbles.push_back({std::nullopt, 50, 200, {214, 232, 255}});
        c.bubbles.push_back({Ink{205, 205, 210}, 300.5f, 120.25f, {250, 250, 251}});
        // There are ten texts, so ten rows, and the remainders vary the optional fields: rows 0,
        // 3, 6 and 9 get bubbles 0, 1, 0 and 1, odd rows get a message number from 100001 up, rows
        // 1, 5 and 9 are kept with the next, and row 2 alone breaks before.
        for (std::size_t t = 0; t < c.texts.size(); ++t) {
            Row row;
            row.bubble = t % 3 == 0 ? std::optional<std::size_t>(t % 2) : std::nullopt;
            row.message = t % 2 ? std::optional<std::size_t>(100000 + t) : std::nullopt;
            row.items.push_back(Item::Text{59.5f, t == 0 ? 7.0f : 0.0f, t, {0, c.texts[t].line_count()}});
            // The added tenths give heights that are not round numbers, for the same bitwise
            // check.
            row.height = c.texts[t].height() + 0.1f * static_cast<float>(t);
            row.keep_with_next = t % 4 == 1;
            row.break_before = t == 2;
            c.rows.push_back(std::move(row));
        }
        // One row holds the four kinds of item that the text rows lack. Its image item refers to
        // index 0, the picture passed in.
        Row shapes;
        shapes.items.push_back(Item::Fill{{205, 205, 210}, 49.5f, 5.5f, 257, 193, 4});
        shapes.items.push_back(Item::Image{50, 6, 256, 192, 0});
        shapes.items.push_back(Item::Outline{{140, 28, 28}, 312.28f, 0, 150, 45.3f, 1.2f, 3});
        shapes.items.push_back(Item::Rule{50, 495.28f, 0});
        shapes.height = 198;
        c.rows.push_back(std::move(shapes));
        return c;
    }

    static Typesetter* typesetter_;
};
Typesetter* LayoutFileTest::typesetter_ = nullptr;

// Covers the whole path, with two pieces in one block and a second block after it, so both the
// order within a block and the lookup by block index are checked.
TEST_F(LayoutFileTest, PiecesComeBackExactlyAsTheyWereLaidOut) {
    fixtures::TempDir dir("layout-file");
    auto file = LayoutFile::create(dir.path());
    ASSERT_TRUE(file) << file.error();
    auto picture = Picture::decode(testing::png_bytes(40, 30, 10, 200, 30));
    ASSERT_TRUE(picture);
    const Composition mixed = mixed_piece(*picture);
    // A piece with no texts, rows or pictures must still count as a piece of its block and not
    // vanish between its neighbours.
    Composition empty;

    // Two blocks, the first with two pieces; nothing of the file is left
    // in its folder.
    std::string first, second;
    (*file)->encode(mixed, first);
    (*file)->encode(empty, first);
    (*file)->encode(mixed, second);
    // Blocks are numbered in the order they are appended, so `first` must go in before `second`
    // for the reads of 0 and 1 below to match.
    ASSERT_TRUE((*file)->append(first));
    ASSERT_TRUE((*file)->append(second));
    // Holds while the file is open and already written to, as its name was removed when it was
    // created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    ASSERT_EQ((*file)->blocks(), 2u);

    auto read_first = (*file)->read(0);
    ASSERT_TRUE(read_first) << read_first.error();
    ASSERT_EQ(read_first->size(), 2u);
    expect_same(mixed, (*read_first)[0]);
    expect_same(empty, (*read_first)[1]);
    auto read_second = (*file)->read(1);
    ASSERT_TRUE(read_second) << read_second.error();
    ASSERT_EQ(read_second->size(), 1u);
    expect_same(mixed, (*read_second)[0]);

    // The record is compact: less than half of what its glyphs take in memory.
    std::size_t glyphs = 0;
    for (const Text& text : mixed.texts)
        for (const Line& line : text.layout.lines)
            for (const GlyphRun& run : line.runs) glyphs += run.glyphs.size();
    // `second` holds one mixed piece with all its texts, rows and items, and is still compared
    // with the memory of the glyphs alone.
    EXPECT_LT(second.size(), sizeof(Glyph) * glyphs / 2);
}

// Damage is made in the bytes before append, which is expected to accept them as they are; it is
// the read that has to notice.
TEST_F(LayoutFileTest, ADamagedBlockIsAnErrorNotACrash) {
    fixtures::TempDir dir("layout-file");
    auto file = LayoutFile::create(dir.path());
    ASSERT_TRUE(file);
    std::string block;
    (*file)->encode(mixed_piece(nullptr), block);
    // Cut short at every length, and with each byte changed.
    for (std::size_t size = 0; size < block.size(); size += 7) {
        // The cuts are sampled at 0, 7, 14 and so on, always below the full size, so the intact
        // block is never among them. Each append adds a block, and the one just written is at
        // blocks() - 1.
        ASSERT_TRUE((*file)->append(std::string_view(block).substr(0, size)));
        auto read = (*file)->read((*file)->blocks() - 1);
        // An empty block is appended and read too, but its result is left open; the other cuts
        // must fail.
        if (size > 0) {
            ASSERT_FALSE(read) << size;
            // The kind matters as well: a cut record has to be reported as bad format.
            EXPECT_EQ(read.error().kind(), error::Kind::Format);
        }
    }
    for (std::size_t at = 0; at < block.size(); at += 11) {
        std::string changed = block;
        // XOR with a nonzero value changes the byte whatever it was, for example 0x00 to 0xA5 and
        // 0xA5 to 0x00.
        changed[at] = static_cast<char>(changed[at] ^ 0xA5);
        ASSERT_TRUE((*file)->append(changed));
        (void)(*file)->read((*file)->blocks() - 1);  // may or may not be read; must not crash
    }
    // Valid indexes end at blocks() - 1, so one past the last must give an error and not an access
    // outside the list.
    EXPECT_FALSE((*file)->read((*file)->blocks()));
}

}  // namespace
}  // namespace pdf
