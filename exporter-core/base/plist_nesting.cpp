#include "base/plist_nesting.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace property_list {

namespace {

// --- Binary lists ---
//
// A binary list is a table of objects reached through an offset table; a
// container holds references (object numbers) to its members. The same
// object may be referred to many times, and a hostile file may make the
// references loop, so the walk below keeps an explicit stack, remembers the
// height of every container it has finished and treats a reference back
// into the current path as endless nesting. Anything it cannot read (an
// offset or a reference outside the bytes) is a leaf: the parser refuses
// such a file anyway.

constexpr std::size_t trailer_size = 32;
constexpr std::size_t header_size = 8;  // "bplist00"

// Big-endian unsigned integer of `width` bytes; a field wider than eight
// bytes counts by its last eight, as the library reads it.
std::uint64_t read_be(ByteView bytes, std::uint64_t at, std::uint64_t width) {
    if (width > 8) {
        at += width - 8;
        width = 8;
    }
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

// Whether `width` bytes starting at `at` lie inside `size` bytes.
bool fits(std::uint64_t at, std::uint64_t width, std::uint64_t size) { return at <= size && width <= size - at; }

class BinaryList {
public:
    explicit BinaryList(ByteView bytes) : bytes_(bytes) {
        const std::uint64_t size = bytes.size();
        if (size < header_size + trailer_size)
            return;
        const std::uint64_t trailer = size - trailer_size;
        offset_width_ = bytes[trailer + 6];
        ref_width_ = bytes[trailer + 7];
        const std::uint64_t declared = read_be(bytes, trailer + 8, 8);
        root_ = read_be(bytes, trailer + 16, 8);
        offset_table_ = read_be(bytes, trailer + 24, 8);
        if (offset_width_ == 0 || ref_width_ == 0 || offset_table_ >= size)
            return;
        // Only objects whose offsets can be read exist for the walk.
        objects_ = std::min(declared, (size - offset_table_) / offset_width_);
    }

    std::uint64_t objects() const { return objects_; }
    std::uint64_t root() const { return root_; }

    // The references of a container object: where they start and how many
    // of them lie inside the bytes. None for any other object.
    struct Members {
        bool container = false;
        std::uint64_t at = 0;
        std::uint64_t count = 0;
    };
    Members members(std::uint64_t object) const {
        const std::uint64_t size = bytes_.size();
        const std::uint64_t offset = read_be(bytes_, offset_table_ + object * offset_width_, offset_width_);
        if (offset >= size)
            return {};
        const std::uint8_t marker = bytes_[offset];
        const std::uint8_t kind = marker >> 4;
        // 0xA array, 0xB ordered set, 0xC set, 0xD dictionary (keys, then values).
        if (kind < 0xA || kind > 0xD)
            return {};
        std::uint64_t at = offset + 1;
        std::uint64_t count = marker & 0x0F;
        if (count == 0x0F) {
            // The count follows as an integer object of 2^n bytes.
            if (!fits(at, 1, size))
                return {true};
            const std::uint64_t width = std::uint64_t{1} << (bytes_[at] & 0x0F);
            ++at;
            if (!fits(at, width, size))
                return {true};
            count = read_be(bytes_, at, width);
            at += width;
        }
        const std::uint64_t refs = kind == 0xD ? (count > UINT64_MAX / 2 ? UINT64_MAX : count * 2) : count;
        const std::uint64_t readable = at <= size ? (size - at) / ref_width_ : 0;
        return {true, at, std::min(refs, readable)};
    }

    std::uint64_t reference(const Members& members, std::uint64_t index) const {
        return read_be(bytes_, members.at + index * ref_width_, ref_width_);
    }

private:
    ByteView bytes_;
    std::uint64_t offset_width_ = 0;
    std::uint64_t ref_width_ = 0;
    std::uint64_t root_ = 0;
    std::uint64_t offset_table_ = 0;
    std::uint64_t objects_ = 0;
};

struct Measure {
    std::size_t depth = 0;
    std::uint64_t values = 0;  // what the parser would build, every reference copied
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Stops early once the depth passes `limit` (depth `limit` + 1) or the values
// pass `max_values` (values `max_values` + 1).
Measure measure_binary(ByteView bytes, std::size_t limit, std::uint64_t max_values) {
    const BinaryList list(bytes);
    if (list.root() >= list.objects())
        return {};
    const Measure too_deep{limit + 1, 0};
    const Measure too_many{0, saturating_add(max_values, 1)};

    constexpr std::uint16_t unknown = UINT16_MAX;
    const auto objects = static_cast<std::size_t>(list.objects());
    std::vector<std::uint16_t> height(objects, unknown);
    std::vector<std::uint64_t> values(objects, 0);
    std::vector<bool> on_path(objects, false);

    struct Frame {
        std::uint64_t object;
        BinaryList::Members members;
        std::uint64_t next = 0;
        std::size_t tallest_member = 0;
        std::uint64_t values = 1;
    };
    std::vector<Frame> path;

    // Starts walking a container's members; false for a leaf or a container
    // without readable members, which is measured at once.
    auto enter = [&](std::uint64_t object) -> bool {
        const BinaryList::Members members = list.members(object);
        if (!members.container || members.count == 0) {
            height[object] = members.container ? 1 : 0;
            values[object] = 1;
            return false;
        }
        path.push_back({object, members});
        on_path[object] = true;
        return true;
    };

    if (!enter(list.root()))
        return {height[list.root()], 1};
    if (limit == 0)
        return too_deep;

    while (!path.empty()) {
        if (path.back().next == path.back().members.count) {
            const Frame done = path.back();
            height[done.object] = static_cast<std::uint16_t>(done.tallest_member + 1);
            values[done.object] = done.values;
            on_path[done.object] = false;
            path.pop_back();
            if (path.empty())
                break;
            Frame& parent = path.back();
            parent.tallest_member = std::max<std::size_t>(parent.tallest_member, height[done.object]);
            parent.values = saturating_add(parent.values, done.values);
            if (parent.values > max_values)
                return too_many;
            continue;
        }
        Frame& frame = path.back();
        const std::uint64_t member = list.reference(frame.members, frame.next++);
        if (member >= list.objects())
            continue;
        if (on_path[member])
            return too_deep;  // a loop: the parser would nest without end
        if (height[member] == unknown && enter(member)) {
            if (path.size() > limit)
                return too_deep;
            continue;
        }
        // A measured member: the containers above it plus its own height.
        if (path.size() + height[member] > limit)
            return too_deep;
        Frame& parent = path.back();
        parent.tallest_member = std::max<std::size_t>(parent.tallest_member, height[member]);
        parent.values = saturating_add(parent.values, values[member]);
        if (parent.values > max_values)
            return too_many;
    }
    return {height[list.root()], values[list.root()]};
}

// --- XML lists ---
//
// Counts <array> and <dict> start tags against their end tags, skipping
// comments, CDATA sections, processing instructions and declarations. Where
// parsers may differ (quotes inside a tag, whitespace in a tag, an unclosed
// section) the count takes the deeper reading: a start tag is counted
// wherever it appears, even inside an attribute value, an end tag only in
// plain content, and a start tag is empty ("<array/>") only when no quote
// comes before its end.

class XmlScanner {
public:
    XmlScanner(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    std::size_t depth() {
        while (pos_ < text_.size() && deepest_ <= limit_) {
            const std::size_t open = text_.find('<', pos_);
            if (open == std::string_view::npos)
                break;
            pos_ = open;
            markup();
        }
        return std::min(deepest_, limit_ + 1);
    }

private:
    bool at(std::string_view literal) const { return text_.substr(pos_).starts_with(literal); }

    void skip_past(std::string_view terminator) {
        const std::size_t end = text_.find(terminator, pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + terminator.size();
    }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '<' || c == '"' || c == '\''; }

    // At a '<': whether a container element's name follows (after optional
    // white space); moves past the name either way.
    bool container_name() {
        ++pos_;
        while (pos_ < text_.size() && is_space(text_[pos_]))
            ++pos_;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !ends_name(text_[pos_]))
            ++pos_;
        const std::string_view name = text_.substr(start, pos_ - start);
        return name == "array" || name == "dict";
    }

    void enter() {
        ++depth_;
        deepest_ = std::max(deepest_, depth_);
    }

    void markup() {
        if (at("<!--"))
            return skip_past("-->");
        if (at("<![CDATA["))
            return skip_past("]]>");
        if (at("<!") || at("<?"))
            return skip_past(">");
        if (at("</")) {
            if (at("</array>") || at("</dict>")) {
                if (depth_ > 0)
                    --depth_;
            }
            pos_ += 2;
            return;
        }
        const bool container = container_name();
        start_tag(container);
    }

    // The rest of a start tag after its name, up to its '>' read with quotes.
    void start_tag(bool container) {
        bool quoted = false;
        char quote = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (quote) {
                if (c == '<') {
                    nested_start();
                    continue;
                }
                if (c == quote)
                    quote = 0;
                ++pos_;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                quoted = true;
                ++pos_;
            } else if (c == '>') {
                const bool empty = !quoted && pos_ > 0 && text_[pos_ - 1] == '/';
                ++pos_;
                if (container) {
                    // An empty container is a level of its own, as in a binary list.
                    enter();
                    if (empty)
                        --depth_;
                }
                return;
            } else if (c == '<') {
                nested_start();
            } else {
                ++pos_;
            }
        }
        // A tag left open at the end still counts.
        if (container)
            enter();
    }

    // A '<' inside a tag: counted as a start tag when it names a container.
    void nested_start() {
        if (container_name())
            enter();
    }

    std::string_view text_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
};

bool is_binary(ByteView bytes) {
    static constexpr std::uint8_t magic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

std::string_view as_text(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace

std::uint64_t max_values(ByteView bytes) { return 2 * std::uint64_t{bytes.size()} + 4096; }

std::size_t nesting_depth(ByteView bytes, std::size_t limit) {
    if (is_binary(bytes))
        return measure_binary(bytes, limit, UINT64_MAX).depth;
    return XmlScanner(as_text(bytes), limit).depth();
}

Result<void> check_nesting(ByteView bytes) {
    Measure measure;
    if (is_binary(bytes))
        measure = measure_binary(bytes, max_nesting, max_values(bytes));
    else
        measure.depth = XmlScanner(as_text(bytes), max_nesting).depth();
    if (measure.depth > max_nesting)
        return fail(error::Error::format(fmt::format("property list nests deeper than {} levels", max_nesting)));
    if (measure.values > max_values(bytes))
        return fail(error::Error::format("property list repeats its members beyond its size"));
    return {};
}

}  // namespace property_list
