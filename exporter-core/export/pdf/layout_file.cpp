/*
 * Keeps laid-out compositions in an unnamed file instead of in memory and rebuilds them on
 * request. encode appends one composition to a caller's string as a length-prefixed record, append
 * writes such a string to the file as one block, and read turns a block back into its
 * compositions. Fonts and pictures are not written: a record holds their numbers in tables that
 * live in the LayoutFile, so a block can be read only through the object that encoded it. The
 * write and read sides must match field by field, since the format carries no field names.
 */
#include "export/pdf/layout_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/unnamed_file.h"

namespace pdf {

namespace {

// Glyph advances come from the layout engine in whole 1/1024 points; such
// an advance is written as that whole number, any other as its float.
constexpr float kUnitsPerPoint = 1024;

// A clear bit means that the value is left out or has its usual form, so the reader needs the
// flags byte before anything else of the glyph.
enum GlyphFlags : std::uint8_t {
    kMissing = 1,
    kOwnX = 2,         // x is not the previous glyph's x plus its advance
    kXOffset = 4,
    kYOffset = 8,
    kFloatAdvance = 16,
};

// The first two bits say whether an index follows the flags byte; the last two are the row's
// booleans themselves.
enum RowFlags : std::uint8_t {
    kInBubble = 1,
    kOfMessage = 2,
    kKeepWithNext = 4,
    kBreakBefore = 8,
};

// Compares representations, not values: 0.0 and -0.0 count as different and a NaN equals itself,
// so a float is left out only when the reader would restore exactly the same bits.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void byte(std::uint8_t v) { out_ += static_cast<char>(v); }
    // Seven bits to a byte, lowest first, with the top bit set on each byte but the last. 300
    // becomes AC 02: its low seven bits are 2C, marked with 80, and 300 >> 7 is 2.
    void number(std::uint64_t v) {
        while (v >= 0x80) {
            byte(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<std::uint8_t>(v));
    }
    // Interleaves the signs so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1,
    // 2, 3. A plain cast of -1 would take ten bytes.
    void signed_number(std::int64_t v) {
        number((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    // The exact bit pattern, low byte first whatever the machine's byte order.
    void real(float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) byte(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
    void ink(Ink v) {
        byte(v.r);
        byte(v.g);
        byte(v.b);
    }
    void text(std::string_view v) {
        number(v.size());
        out_ += v;
    }

private:
    std::string& out_;
};

// Reads what Writer wrote; a read past the end, or a count larger than
// what is left, marks the reader as failed and gives zeros from then on.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    // Once false, this stays false, so a decoder can read a whole record and check once at the
    // end.
    bool ok() const { return ok_; }
    bool done() const { return at_ == in_.size(); }
    void fail() { ok_ = false; }
    std::uint8_t byte() {
        if (at_ >= in_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint8_t>(in_[at_++]);
    }
    // Ten bytes hold 64 bits, so a tenth byte that still asks for more is a failure. At the end of
    // the input byte() gives 0, which has no top bit and ends the loop.
    std::uint64_t number() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        ok_ = false;
        return 0;
    }
    // Undoes Writer::signed_number: the lowest bit picks the sign, so 3 gives 1 ^ -1, which is -2.
    std::int64_t signed_number() {
        const std::uint64_t v = number();
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    float real() {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(byte()) << (8 * k);
        return std::bit_cast<float>(bits);
    }
    Ink ink() {
        Ink v;
        v.r = byte();
        v.g = byte();
        v.b = byte();
        return v;
    }
    std::string text() {
        // count(1) has already limited the size to what is left, so at_ cannot pass the end; a
        // failed count gives an empty string.
        const std::uint64_t size = count(1);
        std::string v(in_.substr(at_, size));
        at_ += size;
        return v;
    }
    // A record: its length in four bytes, then its bytes.
    std::string_view record() {
        std::uint32_t size = 0;
        for (int k = 0; k < 4; ++k) size |= static_cast<std::uint32_t>(byte()) << (8 * k);
        // at_ never exceeds the input's size, so the subtraction cannot wrap. The view returned
        // points into the reader's input and is valid only as long as those bytes are.
        if (!ok_ || size > in_.size() - at_) {
            ok_ = false;
            return {};
        }
        const std::string_view v = in_.substr(at_, size);
        at_ += size;
        return v;
    }
    // A count of things at least `bytes_each` long, checked against what is left.
    std::uint64_t count(std::uint64_t bytes_each) {
        const std::uint64_t n = number();
        // Dividing what is left avoids the overflow that n * bytes_each could have. With 30 bytes
        // left and 13 for each thing, at most 2 are accepted, so a damaged count cannot cause a
        // huge resize. bytes_each must not be 0.
        if (!ok_ || n > (in_.size() - at_) / bytes_each) {
            ok_ = false;
            return 0;
        }
        return n;
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

void write_glyphs(Writer& w, const GlyphRun& run) {
    w.number(run.glyphs.size());
    // The pen position the reader will work out for itself. Both sides must update it with the
    // same float sum, or left-out positions would come back different.
    float expected_x = 0;
    for (const Glyph& g : run.glyphs) {
        const float units = std::round(g.advance * kUnitsPerPoint);
        // An advance of 5.5 is 5632 units, which takes two bytes instead of four. The size limit
        // keeps the cast to an integer in range and also turns away infinities and NaN, for which
        // the comparison is false.
        const bool whole = std::abs(units) < 1e9f && same_bits(units / kUnitsPerPoint, g.advance);
        std::uint8_t flags = 0;
        if (g.missing) flags |= kMissing;
        if (!same_bits(g.x, expected_x)) flags |= kOwnX;
        if (!same_bits(g.x_offset, 0)) flags |= kXOffset;
        if (!same_bits(g.y_offset, 0)) flags |= kYOffset;
        if (!whole) flags |= kFloatAdvance;
        w.byte(flags);
        w.number(g.id);
        if (whole) w.signed_number(static_cast<std::int64_t>(units));
        else w.real(g.advance);
        if (flags & kOwnX) w.real(g.x);
        if (flags & kXOffset) w.real(g.x_offset);
        if (flags & kYOffset) w.real(g.y_offset);
        // Offsets from the run's start stay small however long the source is: a cluster at 5003 in
        // a run from 5000 is stored as 3. Widening first lets a difference be negative.
        w.signed_number(static_cast<std::int64_t>(g.cluster_start) - run.text_start);
        w.signed_number(static_cast<std::int64_t>(g.cluster_end) - g.cluster_start);
        expected_x = g.x + g.advance;
    }
}

// The mirror of write_glyphs. run.text_start must be set beforehand, since the clusters are
// relative to it. The least glyph is one byte each for flags, id, advance and the two cluster
// numbers.
void read_glyphs(Reader& r, GlyphRun& run) {
    // A glyph takes at least five bytes.
    run.glyphs.resize(r.count(5));
    float expected_x = 0;
    for (Glyph& g : run.glyphs) {
        const std::uint8_t flags = r.byte();
        g.missing = flags & kMissing;
        g.id = static_cast<std::uint32_t>(r.number());
        // Each choice here and below also decides whether bytes are consumed, so these statements
        // must keep the order in which write_glyphs writes.
        g.advance = (flags & kFloatAdvance) ? r.real() : static_cast<float>(r.signed_number()) / kUnitsPerPoint;
        g.x = (flags & kOwnX) ? r.real() : expected_x;
        g.x_offset = (flags & kXOffset) ? r.real() : 0;
        g.y_offset = (flags & kYOffset) ? r.real() : 0;
        g.cluster_start = static_cast<std::uint32_t>(run.text_start + r.signed_number());
        g.cluster_end = static_cast<std::uint32_t>(g.cluster_start + r.signed_number());
        expected_x = g.x + g.advance;
    }
}

void write_item(Writer& w, const Item& item) {
    // The tag is the position of the alternative in Item's variant, and read_item's cases rely on
    // it: reordering the variant means renumbering the cases.
    w.byte(static_cast<std::uint8_t>(item.index()));
    std::visit(
        [&](const auto& it) {
            using T = std::decay_t<decltype(it)>;
            // An alternative without a branch in this chain would write its tag and nothing more,
            // so a new one needs a branch here and a case in read_item.
            if constexpr (std::is_same_v<T, Item::Text>) {
                w.real(it.x);
                w.real(it.y);
                w.number(it.text);
                w.number(it.lines.start);
                w.number(it.lines.end);
            } else if constexpr (std::is_same_v<T, Item::Image>) {
                w.real(it.x);
                w.real(it.y);
                w.real(it.width);
                w.real(it.height);
                w.number(it.image);
            } else if constexpr (std::is_same_v<T, Item::Fill>) {
                w.ink(it.ink);
                w.real(it.x);
                w.real(it.y);
                w.real(it.width);
                w.real(it.height);
                w.real(it.radius);
            } else if constexpr (std::is_same_v<T, Item::Outline>) {
                w.ink(it.ink);
                w.real(it.x);
                w.real(it.y);
                w.real(it.width);
                w.real(it.height);
                w.real(it.line_width);
                w.real(it.radius);
            } else if constexpr (std::is_same_v<T, Item::Rule>) {
                w.real(it.x);
                w.real(it.width);
                w.real(it.y);
            }
        },
        static_cast<const Item::variant&>(item));
}

// Each field is read in a statement of its own, because the reads must happen in the written
// order.
Item read_item(Reader& r) {
    switch (r.byte()) {
    case 0: {
        Item::Text it;
        it.x = r.real();
        it.y = r.real();
        it.text = r.number();
        it.lines.start = r.number();
        it.lines.end = r.number();
        return it;
    }
    case 1: {
        Item::Image it;
        it.x = r.real();
        it.y = r.real();
        it.width = r.real();
        it.height = r.real();
        it.image = r.number();
        return it;
    }
    case 2: {
        Item::Fill it;
        it.ink = r.ink();
        it.x = r.real();
        it.y = r.real();
        it.width = r.real();
        it.height = r.real();
        it.radius = r.real();
        return it;
    }
    case 3: {
        Item::Outline it;
        it.ink = r.ink();
        it.x = r.real();
        it.y = r.real();
        it.width = r.real();
        it.height = r.real();
        it.line_width = r.real();
        it.radius = r.real();
        return it;
    }
    case 4: {
        Item::Rule it;
        it.x = r.real();
        it.width = r.real();
        it.y = r.real();
        return it;
    }
    default:
        // The size of an unknown item cannot be known, so the record is given up; the Rule
        // returned is only a filler that read discards.
        r.fail();
        return Item::Rule{};
    }
}

Result<void> write_at(int fd, std::string_view bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped: after
        // 1000 of 4096 bytes, the next call writes the other 3096 at offset + 1000. An interrupted
        // call is simply repeated.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error::from_errno(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<LayoutFile>> LayoutFile::create(const std::filesystem::path& folder) {
    files::Descriptor fd = TRY(files::create_unnamed_file(folder, ".quorvance-layout"));
    return std::unique_ptr<LayoutFile>(new LayoutFile(std::move(fd)));
}

// Numbers start at 1 in order of first use, leaving 0 for no font. The table keeps a shared
// pointer, so the font stays alive and its address, the map's key, cannot come to mean another
// font.
std::uint64_t LayoutFile::font_number(const std::shared_ptr<const Font>& font) {
    if (!font) return 0;
    std::lock_guard lock(tables_);
    auto [found, added] = font_numbers_.try_emplace(font.get(), fonts_.size() + 1);
    if (added) fonts_.push_back(font);
    return found->second;
}

// Works as font_number does, with a numbering of its own under the same mutex.
std::uint64_t LayoutFile::picture_number(const std::shared_ptr<const Picture>& picture) {
    if (!picture) return 0;
    std::lock_guard lock(tables_);
    auto [found, added] = picture_numbers_.try_emplace(picture.get(), pictures_.size() + 1);
    if (added) pictures_.push_back(picture);
    return found->second;
}

void LayoutFile::encode(const Composition& piece, std::string& block) {
    // The record goes straight into the block, after room for its length.
    const std::size_t length_at = block.size();
    // The length is known only once the record is complete. Its place is remembered as an index
    // because the string may move its storage while it grows.
    block.append(4, '\0');
    Writer w(block);
    w.real(piece.width);
    w.real(piece.height);
    w.real(piece.margin);
    w.number(piece.texts.size());
    for (const Text& text : piece.texts) {
        w.text(text.source);
        w.real(text.layout.width);
        w.number(text.layout.lines.size());
        for (const Line& line : text.layout.lines) {
            w.real(line.top);
            w.real(line.bottom);
            w.real(line.baseline);
            w.number(line.runs.size());
            for (const GlyphRun& run : line.runs) {
                w.number(font_number(run.font));
                w.real(run.size);
                w.ink(run.ink);
                w.real(run.x);
                w.byte(run.right_to_left ? 1 : 0);
                w.number(run.text_start);
                // Stored as the run's length in bytes, which usually takes less room than a second
                // absolute position.
                w.signed_number(static_cast<std::int64_t>(run.text_end) - run.text_start);
                write_glyphs(w, run);
            }
        }
    }
    w.number(piece.images.size());
    for (const auto& picture : piece.images) w.number(picture_number(picture));
    w.number(piece.bubbles.size());
    for (const Bubble& bubble : piece.bubbles) {
        w.byte(bubble.border ? 1 : 0);
        if (bubble.border) w.ink(*bubble.border);
        w.real(bubble.x);
        w.real(bubble.width);
        w.ink(bubble.fill);
    }
    w.number(piece.rows.size());
    for (const Row& row : piece.rows) {
        std::uint8_t flags = 0;
        if (row.bubble) flags |= kInBubble;
        if (row.message) flags |= kOfMessage;
        if (row.keep_with_next) flags |= kKeepWithNext;
        if (row.break_before) flags |= kBreakBefore;
        // Goes before the indices, since the reader learns from it which of them are present.
        w.byte(flags);
        if (row.bubble) w.number(*row.bubble);
        if (row.message) w.number(*row.message);
        w.real(row.height);
        w.number(row.items.size());
        for (const Item& item : row.items) write_item(w, item);
    }
    // Counts the record without its four length bytes: a block that was empty and now has 304
    // bytes gets 300, stored as 2C 01 00 00.
    const auto length = static_cast<std::uint32_t>(block.size() - length_at - 4);
    for (int k = 0; k < 4; ++k) block[length_at + k] = static_cast<char>(length >> (8 * k));
}

// The block's index for read is its place in the order of appends. The bookkeeping follows a
// successful write, so after an error end_ is unchanged and the next append writes over whatever
// part had reached the file. No lock is taken here: calls must not overlap with each other or with
// read.
Result<void> LayoutFile::append(std::string_view block) {
    TRY_VOID(write_at(fd_.get(), block, end_));
    blocks_.push_back(Block{end_, block.size()});
    end_ += block.size();
    return {};
}

Result<std::vector<Composition>> LayoutFile::read(std::size_t index) const {
    const auto unreadable = [] { return fail(error::Error::format("PDF: the laid-out pages could not be read back")); };
    if (index >= blocks_.size()) return unreadable();
    const Block where = blocks_[index];
    std::string bytes(where.size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pread(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(where.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error::from_errno(errno));
        // The file ends before the block does. Without this return the loop would never finish, as
        // done would stop growing.
        if (n == 0) return unreadable();
        done += static_cast<std::size_t>(n);
    }

    // Taken after the file has been read and held for the whole decoding, because encode on
    // another thread may be adding to the font and picture tables.
    std::lock_guard lock(tables_);
    const auto font = [&](std::uint64_t number, Reader& r) -> std::shared_ptr<const Font> {
        if (number == 0) return nullptr;
        // Numbers run from 1 to the table's size, so anything above it cannot have come from
        // font_number.
        if (number > fonts_.size()) {
            r.fail();
            return nullptr;
        }
        return fonts_[number - 1];
    };
    std::vector<Composition> pieces;
    // Two levels of reader: this one cuts the block into records, and a fresh one for each record
    // keeps its reads within that record. An empty block gives an empty list.
    Reader blocks(bytes);
    while (blocks.ok() && !blocks.done()) {
        Reader r(blocks.record());
        Composition piece;
        piece.width = r.real();
        piece.height = r.real();
        piece.margin = r.real();
        // Counts are checked against the fewest bytes that a text, a line, a
        // run, a bubble, a row and an item take.
        piece.texts.resize(r.count(6));
        for (Text& text : piece.texts) {
            text.source = r.text();
            text.layout.width = r.real();
            // A line takes at least 13 bytes, three floats and a run count. A run takes 16: two
            // floats, three for the ink, and one each for font, direction, start, length and glyph
            // count.
            text.layout.lines.resize(r.count(13));
            for (Line& line : text.layout.lines) {
                line.top = r.real();
                line.bottom = r.real();
                line.baseline = r.real();
                line.runs.resize(r.count(16));
                for (GlyphRun& run : line.runs) {
                    run.font = font(r.number(), r);
                    run.size = r.real();
                    run.ink = r.ink();
                    run.x = r.real();
                    run.right_to_left = r.byte() != 0;
                    run.text_start = static_cast<std::uint32_t>(r.number());
                    run.text_end = static_cast<std::uint32_t>(run.text_start + r.signed_number());
                    read_glyphs(r, run);
                }
            }
        }
        piece.images.resize(r.count(1));
        for (auto& picture : piece.images) {
            const std::uint64_t number = r.number();
            if (number > pictures_.size()) r.fail();
            // Number 0 leaves the entry null, as it was when written. A number beyond the table
            // has marked the reader as failed, and the check at the end of the record rejects it.
            if (number == 0 || number > pictures_.size()) continue;
            picture = pictures_[number - 1];
        }
        piece.bubbles.resize(r.count(12));
        for (Bubble& bubble : piece.bubbles) {
            if (r.byte()) bubble.border = r.ink();
            bubble.x = r.real();
            bubble.width = r.real();
            bubble.fill = r.ink();
        }
        piece.rows.resize(r.count(6));
        for (Row& row : piece.rows) {
            const std::uint8_t flags = r.byte();
            if (flags & kInBubble) row.bubble = r.number();
            if (flags & kOfMessage) row.message = r.number();
            row.keep_with_next = flags & kKeepWithNext;
            row.break_before = flags & kBreakBefore;
            row.height = r.real();
            // The smallest item is a text: a tag, two floats and three one-byte numbers make 12
            // bytes.
            row.items.resize(r.count(12));
            for (Item& item : row.items) item = read_item(r);
        }
        // Left-over bytes count as an error too, which catches a write and a read side that
        // disagree about the fields. One bad record rejects the whole block, including the pieces
        // already decoded.
        if (!r.ok() || !r.done()) return unreadable();
        pieces.push_back(std::move(piece));
    }
    if (!blocks.ok()) return unreadable();
    return pieces;
}

}  // namespace pdf
