/*
 * Reads the structure of a PDF file from a source of bytes, loading objects one at a time as they
 * are asked for. Reader::open checks the header, finds the cross-reference offset near the end of
 * the file and has read_table fill offsets_, following /Prev from the newest section to older
 * ones. Later calls look an object number up in offsets_ and parse at that place through
 * object_at. Cursor and Parser share one read position, so whatever either consumes is consumed
 * for both. Stream data is only located while parsing; copy_bytes fetches it in pieces, as stored.
 */
#include "export/pdf/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace pdf {

namespace {

// Deeper nesting than any real document uses; it bounds the recursion.
constexpr int kMaxDepth = 64;
// How far a /Length, /Prev or reference chain is followed.
constexpr int kMaxChain = 32;
// The most that copy_bytes holds in memory at once, however long the stream.
constexpr std::size_t kChunk = 64 * 1024;
// One more than the largest object number a PDF may use; a table that
// lists higher ones would have the offsets table grow past any real file's.
constexpr std::uint64_t kObjectNumberLimit = 8'388'608;

// Marks a fault in the file's contents; errors from reading the source are passed on as they are,
// so the two can be told apart.
error::Error damage(const std::string& what) { return error::Error::format("PDF: " + what); }

bool is_space(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_delimiter(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
// The end of input, -1, is not regular, so loops over regular characters stop there by themselves.
bool is_regular(int c) { return c >= 0 && !is_space(c) && !is_delimiter(c); }
// The value of a hexadecimal digit, or -1 for anything else, the end of input included.
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A read position in a source, through a window of the bytes around it.
class Cursor {
public:
    // Keeps a reference to the source, which must outlive the cursor. Nothing is read until the
    // first peek.
    Cursor(const Source& source, std::uint64_t position) : source_(source), position_(position) {}

    std::uint64_t position() const { return position_; }
    // Only moves the position. Going back within the window costs no new read, which makes the
    // parser's look-ahead cheap.
    void seek(std::uint64_t position) { position_ = position; }

    // The byte at the position, or -1 at the end (or on a read error, which
    // `error` then holds).
    int peek() {
        // Bytes come out as 0 to 255, so a 0xFF byte is not mistaken for the -1 that means the
        // end.
        if (position_ >= window_start_ && position_ < window_start_ + window_size_)
            return window_[position_ - window_start_];
        if (position_ >= source_.size()) return -1;
        auto got = source_.read(position_, window_);
        if (!got) {
            error_ = got.error();
            // An empty window keeps stale bytes from being served after a failed read.
            window_size_ = 0;
            return -1;
        }
        // The window starts at the position asked for, so stepping back before it means another
        // read.
        window_start_ = position_;
        window_size_ = *got;
        return window_size_ ? window_[0] : -1;
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++position_;
        return c;
    }
    const std::optional<error::Error>& error() const { return error_; }

    // Skips comments as well, from '%' to the end of the line; the line ending itself is then
    // taken as white space by the next round.
    void skip_space() {
        for (;;) {
            const int c = peek();
            if (is_space(c)) {
                ++position_;
            } else if (c == '%') {
                while (peek() >= 0 && peek() != '\n' && peek() != '\r') ++position_;
            } else {
                return;
            }
        }
    }
    // A run of regular characters (a keyword or a number).
    std::string word() {
        // The cap keeps a long run of bytes without white space or delimiters from being gathered
        // whole into memory.
        std::string text;
        while (is_regular(peek()) && text.size() < 256) text += static_cast<char>(get());
        return text;
    }
    // Whether `keyword` follows (after white space), as a whole word; the
    // position moves past it only then.
    bool accept(std::string_view keyword) {
        skip_space();
        // Taken after the white space, so a failed match leaves the position at the start of the
        // next word, ready to be read as something else.
        const std::uint64_t start = position_;
        if (word() == keyword) return true;
        position_ = start;
        return false;
    }

private:
    const Source& source_;
    std::uint64_t position_;
    std::array<std::uint8_t, 4096> window_{};
    std::uint64_t window_start_ = 0;
    std::size_t window_size_ = 0;
    std::optional<error::Error> error_;
};

// The whole text must be an optional sign and decimal digits. Empty text, a lone sign and a number
// too large for long long give nothing.
std::optional<long long> integer_of(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') negative = text[0] == '-', i = 1;
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const int digit = text[i] - '0';
        // Tests before multiplying, as signed overflow is undefined. For 9223372036854775808 the
        // last step has value 922337203685477580 and digit 8; the limit is (max - 8) / 10 =
        // 922337203685477579, so it is refused. The parser then takes such a number as a real.
        if (value > (std::numeric_limits<long long>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Accepts digits with at most one point, as in "4." or "-.5", and no exponent. A scale of 0 means
// no point has been seen; after it the scale shrinks tenfold with each digit, so "2.75" adds 7 *
// 0.1 and 5 * 0.01 to 2. A second point fails, as the scale is no longer 0.
std::optional<double> real_of(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[0] == '-', i = 1;
    double value = 0;
    double scale = 0;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                scale /= 10;
                value += (c - '0') * scale;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return negative ? -value : value;
}

// A recursive-descent parser for PDF objects. It works on the caller's cursor and leaves it just
// past what it has read, so the caller can go on with "stream" or "endobj".
class Parser {
public:
    explicit Parser(Cursor& in) : in_(in) {}

    // Parses one object of any kind, chosen by its first character. `depth` grows by one for each
    // array or dictionary around the object and is checked first, so hostile nesting ends in an
    // error and not in an exhausted stack.
    Result<Object> object(int depth) {
        if (depth > kMaxDepth) return fail(damage("objects nested too deeply"));
        in_.skip_space();
        const std::uint64_t start = in_.position();
        const int c = in_.peek();
        if (c < 0) return fail(end_error());
        switch (c) {
        case '/': in_.get(); return Object{TRY(name())};
        case '(': in_.get(); return Object{TRY(literal_string())};
        case '[': {
            in_.get();
            Array array;
            for (;;) {
                in_.skip_space();
                if (in_.peek() == ']') {
                    in_.get();
                    return Object{std::move(array)};
                }
                if (in_.peek() < 0) return fail(damage("an array has no end"));
                array.push_back(TRY(object(depth + 1)));
            }
        }
        case '<':
            in_.get();
            if (in_.peek() == '<') {
                in_.get();
                return Object{TRY(dictionary(depth))};
            }
            return Object{TRY(hex_string())};
        case ')': case '>': case ']': case '{': case '}':
            return fail(damage("unexpected '" + std::string(1, static_cast<char>(c)) + "' at offset " +
                               std::to_string(start)));
        default: break;
        }
        const std::string word = in_.word();
        if (word == "null") return Object{Null{}};
        if (word == "true") return Object{true};
        if (word == "false") return Object{false};
        if (auto integer = integer_of(word)) {
            if (*integer >= 0) {
                // "N G R" is a reference; anything else leaves the integer alone.
                const std::uint64_t after = in_.position();
                in_.skip_space();
                const auto generation = integer_of(in_.word());
                in_.skip_space();
                if (generation && *generation >= 0 && *generation <= 65535 && in_.word() == "R") {
                    // Ref holds 32 bits; without this test the cast would cut a larger number down
                    // to that of some other object.
                    if (*integer > std::numeric_limits<std::uint32_t>::max())
                        return fail(damage("an object number out of range"));
                    return Object{Ref{static_cast<std::uint32_t>(*integer), static_cast<std::uint16_t>(*generation)}};
                }
                in_.seek(after);
            }
            return Object{*integer};
        }
        if (auto real = real_of(word)) return Object{*real};
        if (word.empty()) return fail(end_error());
        return fail(damage("unexpected \"" + word + "\" at offset " + std::to_string(start)));
    }

    // Parses keys and values up to ">>". The caller must have consumed the opening "<<" already,
    // as object and read_table both do.
    Result<Dictionary> dictionary(int depth) {
        Dictionary dict;
        for (;;) {
            in_.skip_space();
            const int c = in_.peek();
            if (c == '>') {
                in_.get();
                if (in_.get() != '>') return fail(damage("a dictionary ends with a single '>'"));
                return dict;
            }
            if (c < 0) return fail(damage("a dictionary has no end"));
            if (c != '/') return fail(damage("a dictionary key is not a name at offset " + std::to_string(in_.position())));
            in_.get();
            // The key's '/' was consumed just above, because name reads only what follows it.
            std::string key = TRY(name()).text;
            Object value = TRY(object(depth + 1));
            // A null value is the same as an absent key.
            if (value.as<Null>()) continue;
            if (dict.has(key)) repeated_keys_ = true;
            dict.set(key, std::move(value));
        }
    }

    // True once any dictionary read by this parser, nested ones included, gave a key twice with
    // values that are not null. It is not reset, so object_at uses a fresh parser for each object.
    bool repeated_keys() const { return repeated_keys_; }

    error::Error end_error() const {
        // A failed read also shows up as the end of input, so the read error is preferred;
        // otherwise a disk fault would be reported as a damaged PDF.
        if (in_.error()) return *in_.error();
        return damage("the file ends inside an object");
    }

private:
    // Reads a name after its '/', turning #-escapes into bytes: "A#20B" becomes "A B", from 2 * 16
    // + 0 = 32. An escaped byte joins the name whatever it is, even a space or delimiter. A '/'
    // followed by no regular character gives an empty name.
    Result<Name> name() {
        std::string text;
        while (is_regular(in_.peek())) {
            const int c = in_.get();
            if (c == '#') {
                const int high = hex_value(in_.peek());
                if (high < 0) return fail(damage("a bad #-escape in a name"));
                in_.get();
                const int low = hex_value(in_.peek());
                if (low < 0) return fail(damage("a bad #-escape in a name"));
                in_.get();
                text += static_cast<char>(high * 16 + low);
            } else {
                text += static_cast<char>(c);
            }
        }
        return Name{std::move(text)};
    }

    Result<String> literal_string() {
        std::string bytes;
        // Counts parentheses not yet closed, the opening one included. Balanced pairs inside
        // belong to the string: "(a(b)c)" gives "a(b)c". Escaped ones go through the backslash
        // branch and are not counted.
        int open = 1;
        for (;;) {
            int c = in_.get();
            if (c < 0) return fail(in_.error() ? *in_.error() : damage("a string has no end"));
            if (c == '(') {
                ++open;
            } else if (c == ')') {
                if (--open == 0) return String{std::move(bytes)};
            } else if (c == '\r') {
                // An end of line in a string reads as a line feed.
                if (in_.peek() == '\n') in_.get();
                c = '\n';
            } else if (c == '\\') {
                c = in_.get();
                if (c < 0) return fail(damage("a string has no end"));
                switch (c) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case '\r':
                    if (in_.peek() == '\n') in_.get();
                    // A backslash at the end of a line joins the lines: neither it nor the line
                    // ending adds a byte. This continue acts on the outer loop.
                    continue;
                case '\n': continue;
                default:
                    if (c >= '0' && c <= '7') {
                        int value = c - '0';
                        // Takes at most three octal digits in all, so "\1012" is the byte 65, (1 *
                        // 8 + 0) * 8 + 1, followed by the character '2'.
                        for (int i = 0; i < 2 && in_.peek() >= '0' && in_.peek() <= '7'; ++i)
                            value = value * 8 + (in_.get() - '0');
                        // Three digits can reach 511; just the low eight bits are kept, so "\777"
                        // gives 255.
                        c = value & 0xFF;
                    }
                    // Any other escaped character stands for itself.
                }
            }
            bytes += static_cast<char>(c);
        }
    }

    Result<String> hex_string() {
        std::string bytes;
        // The first digit of a pair waiting for its second, or -1 when none is.
        int high = -1;
        for (;;) {
            const int c = in_.get();
            if (c == '>') break;
            if (c < 0) return fail(in_.error() ? *in_.error() : damage("a hexadecimal string has no end"));
            if (is_space(c)) continue;
            const int value = hex_value(c);
            if (value < 0) return fail(damage("a bad character in a hexadecimal string"));
            if (high < 0) {
                high = value;
            } else {
                bytes += static_cast<char>(high * 16 + value);
                high = -1;
            }
        }
        // An odd number of digits counts as if a 0 followed: "<4A7>" gives the bytes 4A and 70.
        if (high >= 0) bytes += static_cast<char>(high * 16);
        return String{std::move(bytes)};
    }

    Cursor& in_;
    bool repeated_keys_ = false;
};

// Moves past the end of line that must follow "stream".
bool skip_stream_eol(Cursor& in) {
    // Consumes exactly one line ending, because the data begins with the next byte and may itself
    // start with white space. That is why skip_space is not used here.
    const int c = in.get();
    if (c == '\n') return true;
    if (c == '\r') {
        if (in.peek() == '\n') in.get();
        return true;
    }
    return false;
}

}  // namespace

// Flushes first, since the reads go to the descriptor and would miss bytes still in the stdio
// buffer. The descriptor is the one `file` uses, not a duplicate, so `file` must stay open while
// this source is read.
Result<FileSource> FileSource::open(std::FILE* file) {
    if (std::fflush(file) != 0) return fail(error::from_errno(errno));
    const int descriptor = fileno(file);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) return fail(error::from_errno(errno));
    return FileSource(descriptor, static_cast<std::uint64_t>(status.st_size));
}

// Fills as much of `into` as the file has from `offset`, so a short count means the end was
// reached. pread leaves the file's own position alone, so the reads don't disturb the stdio
// stream.
Result<std::size_t> FileSource::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::size_t done = 0;
    while (done < into.size() && offset + done < size_) {
        const ssize_t got = ::pread(descriptor_, into.data() + done, into.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(error::from_errno(errno));
        }
        // The file turned out shorter than the size noted at opening; what was read so far is
        // returned.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Result<std::size_t> MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    // Also keeps the subtraction below from wrapping round when the offset lies past the end.
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t n = std::min<std::uint64_t>(into.size(), bytes_.size() - offset);
    std::memcpy(into.data(), bytes_.data() + offset, n);
    return n;
}

Result<Reader> Reader::open(const Source& source) {
    Reader reader(source);
    const std::uint64_t size = source.size();

    Cursor head(source, 0);
    std::string line;
    for (int lines = 0; lines < 2; ++lines) {
        std::string text;
        int c;
        while ((c = head.get()) >= 0 && c != '\n' && c != '\r' && text.size() < 256) text += static_cast<char>(c);
        // The line ending is kept as it was found, one byte or two, so header_ holds the exact
        // bytes of the file's start.
        if (c == '\r' && head.peek() == '\n') head.get(), text += '\r', c = '\n';
        if (c < 0) break;
        text += static_cast<char>(c);
        if (lines == 0 && text.rfind("%PDF-", 0) != 0) return fail(damage("no PDF header"));
        // The second line belongs to the header only when it is a comment; otherwise it is left
        // out.
        if (lines == 1 && text[0] != '%') break;
        reader.header_ += text;
    }
    if (reader.header_.empty()) return fail(damage("no PDF header"));

    // "startxref", its offset and "%%EOF" end the file.
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, 1024);
    std::string tail(tail_size, '\0');
    auto got = TRY(source.read(size - tail_size, {reinterpret_cast<std::uint8_t*>(tail.data()), tail.size()}));
    tail.resize(got);
    // Searches from the back, so the last startxref wins over earlier ones that fall within the
    // tail.
    const auto at = tail.rfind("startxref");
    if (at == std::string::npos) return fail(damage("no startxref"));
    // Moves past the nine letters of the keyword. With a size of 5000 the tail starts at 3976; a
    // match at 900 puts the cursor at 4885.
    Cursor startxref(source, size - tail_size + at + 9);
    startxref.skip_space();
    const auto offset = integer_of(startxref.word());
    if (!offset || *offset < 0 || static_cast<std::uint64_t>(*offset) >= size)
        return fail(damage("a bad startxref offset"));
    TRY_VOID(reader.read_table(static_cast<std::uint64_t>(*offset), 0));
    if (reader.trailer_.has("XRefStm")) return fail(damage("cross-reference streams are not read"));
    return reader;
}

// Reads one cross-reference table and its trailer, then the older one that /Prev names. `depth` is
// 0 for the newest. The limit on it also ends a chain of /Prev entries that loops back on itself.
Result<void> Reader::read_table(std::uint64_t offset, int depth) {
    if (depth > kMaxChain) return fail(damage("too many cross-reference sections"));
    const std::uint64_t size = source_->size();
    Cursor in(*source_, offset);
    if (!in.accept("xref")) {
        if (in.error()) return fail(*in.error());
        return fail(damage("no cross-reference table at offset " + std::to_string(offset) +
                           " (cross-reference streams are not read)"));
    }
    for (;;) {
        in.skip_space();
        if (in.accept("trailer")) break;
        const auto first = integer_of(in.word());
        in.skip_space();
        const auto count = integer_of(in.word());
        if (!first || !count || *first < 0 || *count < 0 || *first > std::numeric_limits<std::uint32_t>::max())
            return fail(in.error() ? *in.error() : damage("a bad cross-reference section"));
        // Each entry takes 20 bytes: a count the file cannot hold is a lie.
        if (static_cast<std::uint64_t>(*count) > (size - std::min(size, in.position())) / 18)
            return fail(damage("a cross-reference section longer than the file"));
        const std::uint64_t end = static_cast<std::uint64_t>(*first) + static_cast<std::uint64_t>(*count);
        if (end > kObjectNumberLimit) return fail(damage("an object number beyond the limit of the format"));
        // The vector only grows: an older section with lower numbers must not cut off entries
        // already read. New places start as kFree, which marks a number with no object.
        if (offsets_.size() < end) offsets_.resize(end, kFree);
        for (long long i = 0; i < *count; ++i) {
            in.skip_space();
            const auto where = integer_of(in.word());
            in.skip_space();
            const auto generation = integer_of(in.word());
            in.skip_space();
            const std::string kind = in.word();
            if (!where || !generation || *where < 0 || (kind != "n" && kind != "f"))
                return fail(in.error() ? *in.error() : damage("a bad cross-reference entry"));
            const std::size_t number = static_cast<std::size_t>(*first + i);
            // A newer section (read first) wins over the older ones it updates.
            if (depth > 0 && offsets_[number] != kFree) continue;
            if (kind == "n") {
                if (static_cast<std::uint64_t>(*where) >= size)
                    return fail(damage("object " + std::to_string(number) + " lies beyond the end of the file"));
                offsets_[number] = static_cast<std::uint64_t>(*where);
            }
        }
    }
    in.skip_space();
    // Consumes the "<<" that Parser::dictionary expects to be gone.
    if (in.get() != '<' || in.get() != '<') return fail(damage("no trailer dictionary"));
    Parser parser(in);
    Dictionary trailer = TRY(parser.dictionary(0));
    // The newest trailer is the one kept; those of older sections serve just for their /Prev.
    if (depth == 0) trailer_ = trailer;
    if (const Object* prev = trailer.find("Prev")) {
        const long long* at = prev->as<long long>();
        if (!at || *at < 0 || static_cast<std::uint64_t>(*at) >= size) return fail(damage("a bad /Prev offset"));
        TRY_VOID(read_table(static_cast<std::uint64_t>(*at), depth + 1));
    }
    return {};
}

// The number is checked before offsets_ is indexed with it, as a reference in the file can name
// any number.
Result<IndirectObject> Reader::object(std::uint32_t number) const {
    if (!in_use(number)) return fail(damage("object " + std::to_string(number) + " is not in the file"));
    return object_at(offsets_[number], number, 0);
}

// Parses the object whose header starts at `offset`, and finds its stream data if it has any. With
// `expected` set, the number in the header must agree with it. `length_depth` is above 0 while
// fetching the object that holds another stream's /Length.
Result<IndirectObject> Reader::object_at(std::uint64_t offset, std::optional<std::uint32_t> expected,
                                         int length_depth) const {
    Cursor in(*source_, offset);
    const std::string where = "object at offset " + std::to_string(offset);
    IndirectObject result;
    result.begin = offset;
    // No white space is skipped first: the offset has to point at the object number's first digit,
    // or the word is empty and the header is refused.
    const auto number = integer_of(in.word());
    in.skip_space();
    const auto generation = integer_of(in.word());
    if (!number || !generation || *number < 0 || *generation < 0 || *generation > 65535 || !in.accept("obj"))
        return fail(in.error() ? *in.error() : damage("no object header at offset " + std::to_string(offset)));
    if (expected && *number != *expected)
        return fail(damage("the cross-reference table points object " + std::to_string(*expected) +
                           " at object " + std::to_string(*number)));
    result.ref = Ref{static_cast<std::uint32_t>(*number), static_cast<std::uint16_t>(*generation)};
    Parser parser(in);
    result.value = TRY(parser.object(0));
    result.repeated_keys = parser.repeated_keys();
    if (in.accept("stream")) {
        const Dictionary* dict = result.value.as<Dictionary>();
        if (!dict) return fail(damage(where + ": a stream without a dictionary"));
        if (!skip_stream_eol(in)) return fail(damage(where + ": no end of line after \"stream\""));
        const Object* length = dict->find("Length");
        if (!length) return fail(damage(where + ": a stream without /Length"));
        long long bytes = -1;
        if (const long long* direct = length->as<long long>()) {
            bytes = *direct;
        } else if (const Ref* ref = length->as<Ref>()) {
            // One step is allowed. A stream whose /Length refers to the stream itself is parsed a
            // second time with length_depth 1 and stops here, where it would otherwise recurse
            // without end.
            if (length_depth > 0 || !in_use(ref->number))
                return fail(damage(where + ": an unreadable /Length"));
            IndirectObject target = TRY(object_at(offsets_[ref->number], ref->number, length_depth + 1));
            if (const long long* value = target.value.as<long long>(); value && !target.stream) bytes = *value;
        }
        const std::uint64_t data = in.position();
        // Compares with what is left after `data` and does not add the two numbers, so a huge
        // length can't overflow the check.
        if (bytes < 0 || static_cast<std::uint64_t>(bytes) > source_->size() - data)
            return fail(damage(where + ": a bad stream /Length"));
        result.stream = StreamData{data, static_cast<std::uint64_t>(bytes)};
        // Jumps over the data unread, then demands "endstream" after optional white space. A wrong
        // length therefore shows up here and not as cut or overlong data later.
        in.seek(data + static_cast<std::uint64_t>(bytes));
        if (!in.accept("endstream")) return fail(damage(where + ": the stream's /Length does not end at \"endstream\""));
    }
    if (!in.accept("endobj")) return fail(in.error() ? *in.error() : damage(where + ": no \"endobj\""));
    // The position just past "endobj", so that begin and end span the object's bytes as they stand
    // in the file.
    result.end = in.position();
    return result;
}

// Follows references until something else turns up; an object that is no reference comes back as
// it is. A reference to a number not in use gives null and no error. Two objects that refer to
// each other run into kMaxChain and fail.
Result<Object> Reader::resolve(const Object& object) const {
    Object current = object;
    for (int i = 0; i < kMaxChain; ++i) {
        const Ref* ref = current.as<Ref>();
        if (!ref) return current;
        if (!in_use(ref->number)) return Object{Null{}};
        current = TRY(this->object(ref->number)).value;
    }
    return fail(damage("a chain of references too long"));
}

// Gathers the whole stream in memory, as stored: no filter is undone. For a large stream
// copy_stream_data avoids holding it all.
Result<std::string> Reader::stream_data(const StreamData& data) const {
    std::string bytes;
    TRY_VOID(copy_stream_data(data, [&](std::string_view piece) -> Result<void> {
        bytes.append(piece);
        return {};
    }));
    return bytes;
}

Result<void> Reader::copy_stream_data(const StreamData& data,
                                      const std::function<Result<void>(std::string_view)>& consume) const {
    return copy_bytes(data.offset, data.offset + data.length, consume);
}

// Hands the bytes from `begin` up to `end` to `consume` in order, in pieces of at most kChunk:
// 150000 bytes come as 65536, 65536 and 18928 if the reads are full. Each piece is a view of the
// one buffer and is overwritten by the next, so `consume` must copy what it wants to keep. An
// empty or reversed range succeeds without a call.
Result<void> Reader::copy_bytes(std::uint64_t begin, std::uint64_t end,
                                const std::function<Result<void>(std::string_view)>& consume) const {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - std::min(end, begin))));
    while (begin < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - begin));
        const std::size_t got = TRY(source_->read(begin, {buffer.data(), want}));
        // Without this a source that ends before `end` would keep the loop running for ever, as
        // `begin` would no longer move.
        if (got == 0) return fail(damage("the file ends early"));
        TRY_VOID(consume({reinterpret_cast<const char*>(buffer.data()), got}));
        begin += got;
    }
    return {};
}

}  // namespace pdf
