/*
 * Turns PDF objects into PDF syntax and converts text strings between UTF-8 and the encodings PDF
 * uses for them. serialize starts write_object, which visits the variant and calls itself for the
 * elements of arrays and dictionaries, all appending to one output string. text_string and
 * text_string_utf8 are the two directions of the text conversion, and both put U+FFFD where they
 * find input they cannot decode. Nothing is kept between calls.
 */
#include "export/pdf/objects.h"

#include <cstdio>

namespace pdf {

// A linear search, so the first entry wins if a key occurs twice. The pointer leads into `entries`
// and may dangle once set appends a key.
const Object* Dictionary::find(std::string_view key) const {
    for (const Entry& entry : entries)
        if (entry.key == key) return &entry.value;
    return nullptr;
}

// Replacing in place keeps the order of the keys. If a key occurs twice only the first is changed,
// the same one that find returns.
void Dictionary::set(std::string_view key, Object value) {
    for (Entry& entry : entries)
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    entries.push_back(Entry{std::string(key), std::move(value)});
}

// False for an object of another kind, so callers need not check for a Name first.
bool Object::is_name(std::string_view name) const {
    const Name* n = as<Name>();
    return n && n->text == name;
}

namespace {

const char kHex[] = "0123456789ABCDEF";

// Characters that may stand in a name as they are. Delimiters would end the name, and '#' has to
// be escaped itself because it begins an escape.
bool is_regular_name_char(unsigned char c) {
    if (c < 0x21 || c > 0x7E) return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': case '#':
        return false;
    default:
        return true;
    }
}

// Writes a fixed-point number, as PDF has no exponent form, and trims it: 12.5 goes from
// "12.500000" to "12.5".
std::string real_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    // The point stops the loop above from eating zeros of the whole part: 100 becomes "100." there
    // and "100" here.
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A tiny negative value such as -0.0000001 is rounded to "-0.000000" and trimmed to "-0",
    // which is written as plain 0.
    if (text.empty() || text == "-0") return std::string(1, '0');
    return text;
}

void write_name(std::string& out, const std::string& text) {
    out += '/';
    for (char ch : text) {
        // A plain char may be signed, and a negative value shifted right would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (is_regular_name_char(c)) {
            out += ch;
        } else {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

// Picks the form for the whole string: one byte outside 0x20 to 0x7E puts all of it in
// hexadecimal. An empty string counts as printable and becomes "()".
void write_string(std::string& out, const std::string& bytes) {
    bool printable = true;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E) printable = false;
    }
    if (printable) {
        out += '(';
        for (char ch : bytes) {
            // A bare parenthesis could end the string early and a bare backslash would start an
            // escape, so "a(b" is written as (a\(b).
            if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
            out += ch;
        }
        out += ')';
        return;
    }
    out += '<';
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    out += '>';
}

void write_object(std::string& out, const Object& object) {
    // One overload per alternative of Object::value; an alternative added there needs one here
    // too.
    struct Writer {
        std::string& out;
        void operator()(const Null&) { out += "null"; }
        void operator()(bool value) { out += value ? "true" : "false"; }
        void operator()(long long value) { out += std::to_string(value); }
        void operator()(double value) { out += real_text(value); }
        void operator()(const Name& name) { write_name(out, name.text); }
        void operator()(const String& string) { write_string(out, string.bytes); }
        // A reference is written as, say, "12 0 R" and not followed, so objects that refer to each
        // other cannot make the recursion endless.
        void operator()(const Ref& ref) {
            out += std::to_string(ref.number) + ' ' + std::to_string(ref.generation) + " R";
        }
        void operator()(const Array& array) {
            out += '[';
            for (std::size_t i = 0; i < array.size(); ++i) {
                if (i) out += ' ';
                write_object(out, array[i]);
            }
            out += ']';
        }
        // Each entry brings its own leading space, which gives "<< /Type /Page >>" and, without
        // entries, "<< >>".
        void operator()(const Dictionary& dict) {
            out += "<<";
            for (const Entry& entry : dict.entries) {
                out += ' ';
                write_name(out, entry.key);
                out += ' ';
                write_object(out, entry.value);
            }
            out += " >>";
        }
    };
    std::visit(Writer{out}, object.value);
}

// Expects a code point up to 0x10FFFF that is not a surrogate, which its callers see to. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, so E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

// PDFDocEncoding where it differs from Latin-1.
std::uint32_t pdf_doc_code_point(unsigned char c) {
    static constexpr std::uint16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static constexpr std::uint16_t high[32] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kReplacement};
    // The two tables cover exactly 0x18 to 0x1F and 0x80 to 0x9F, so the ranges tested here must
    // match their sizes. Byte 0x80 gives U+2022; a byte outside the special cases, such as 0xE9,
    // is its own code point.
    if (c >= 0x18 && c <= 0x1F) return accents[c - 0x18];
    if (c >= 0x80 && c <= 0x9F) return high[c - 0x80];
    if (c == 0xA0) return 0x20AC;
    if (c == 0x7F || c == 0xAD) return kReplacement;
    return c;
}

}  // namespace

std::string serialize(const Object& object) {
    std::string out;
    write_object(out, object);
    return out;
}

String text_string(std::string_view utf8) {
    // Control characters other than tab, line feed and carriage return also rule out the plain
    // form: PDFDocEncoding reads 0x18 to 0x1F as accents, so those bytes would come back as
    // something else.
    bool ascii = true;
    for (char ch : utf8)
        if (static_cast<unsigned char>(ch) >= 0x80 || (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') ||
            ch == 0x7F)
            ascii = false;
    if (ascii) return String{std::string(utf8)};

    std::string bytes = "\xFE\xFF";
    auto unit = [&](std::uint32_t u) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Stays U+FFFD with length 1 for a byte that cannot begin a sequence, such as a lone 0x82
        // or 0xFF, so decoding goes on with the next byte.
        std::uint32_t cp = kReplacement;
        std::size_t length = 1;
        if (c < 0x80) cp = c;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, length = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, length = 4;
        if (length > 1) {
            // A sequence cut off by the end gives up its first byte only. The bytes E2 82 at the
            // end thus become two U+FFFD, one for each.
            if (i + length > utf8.size()) {
                cp = kReplacement, length = 1;
            } else {
                for (std::size_t k = 1; k < length; ++k) {
                    const auto cc = static_cast<unsigned char>(utf8[i + k]);
                    if ((cc & 0xC0) != 0x80) {
                        // Setting the length back to 1 keeps the byte that broke the sequence: C3
                        // 41 gives U+FFFD and then 'A'.
                        cp = kReplacement, length = 1;
                        break;
                    }
                    cp = cp << 6 | (cc & 0x3F);
                }
            }
        }
        // Surrogate values mean something only as halves of a pair in UTF-16, and values above
        // 0x10FFFF have no pair, so neither may reach the code below.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
        if (cp >= 0x10000) {
            // U+1F44D leaves 0xF44D: its upper ten bits, 0x3D, give D83D and its lower ten, 0x4D,
            // give DC4D.
            const std::uint32_t v = cp - 0x10000;
            unit(0xD800 | v >> 10);
            unit(0xDC00 | (v & 0x3FF));
        } else {
            unit(cp);
        }
        i += length;
    }
    return String{std::move(bytes)};
}

// The byte order mark decides the encoding, so it is tested before any byte is decoded, and it is
// left out of the result.
std::string text_string_utf8(std::string_view bytes) {
    std::string out;
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        std::size_t i = 2;
        auto unit_at = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]) << 8 |
                                              static_cast<unsigned char>(bytes[k + 1]));
        };
        // Runs while a whole two-byte unit is left, so unit_at never reads past the end; an odd
        // last byte is dealt with after the loop.
        while (i + 1 < bytes.size()) {
            const std::uint32_t u = unit_at(i);
            i += 2;
            // The bounds check comes before the look at the second unit, as a high surrogate may
            // be the last unit of the string.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size() && unit_at(i) >= 0xDC00 && unit_at(i) <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit_at(i) - 0xDC00));
                i += 2;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                // Only the unpaired surrogate is used up. The unit after it is decoded on its own
                // in the next round.
                append_utf8(out, kReplacement);
            } else {
                append_utf8(out, u);
            }
        }
        if (i < bytes.size()) append_utf8(out, kReplacement);
        return out;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    for (char ch : bytes) append_utf8(out, pdf_doc_code_point(static_cast<unsigned char>(ch)));
    return out;
}

}  // namespace pdf
