#include "export/pdf/typesetter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangofc-font.h>
#include <hb.h>

#include "export/pdf/drawable_text.h"
#include "export/pdf/font_aliases.h"

namespace pdf {

namespace {

constexpr const char* kDefaultFamilies = "system-ui, sans-serif";
constexpr const char* kMonoFamilies = "ui-monospace, Menlo, Consolas, monospace";
constexpr float kLineHeight = 1.28f;

std::atomic<std::uint64_t> next_font_id{1};

// Texts up to this length, every ordinary message among them, are laid out
// as one Pango layout; longer ones a window at a time (see `spans`).
constexpr std::uint32_t kWholeLayoutBytes = 8192;
constexpr std::uint64_t kFirstWindowBytes = 2048;
constexpr std::uint64_t kLinesPerWindow = 4;

// A grapheme cluster of more characters than this is shaped in pieces of
// this many. HarfBuzz attaches each mark to its base by looking back over
// the marks before it, so shaping one cluster of n marks costs n squared: a
// pasted letter with 100,000 accents took minutes. The clusters of ordinary
// text (an accented letter, a syllable, an emoji sequence) are far shorter
// and are shaped whole, as before.
constexpr std::size_t kLongestShapedCluster = 64;
// What sets a piece apart from its neighbours: a font variation on an axis
// no font has. Pango itemizes, and so shapes, text of different fonts
// apart; this one matches the same face and changes none of its glyphs.
constexpr const char* kPieceVariation = "QVPC=0";

int pango_units(float points) { return static_cast<int>(std::lround(points * PANGO_SCALE)); }
float points(std::int64_t units) { return static_cast<float>(units) / PANGO_SCALE; }

// The direction of the first strong character, as Pango finds it for each
// paragraph of a layout (the same function, so the same answer; it is
// deprecated only for Pango's users).
PangoDirection first_strong_direction(std::string_view text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return pango_find_base_dir(text.data(), static_cast<int>(text.size()));
#pragma GCC diagnostic pop
}

bool is_white_space(gunichar c) {
    return g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
}

// The byte offset where the line's trailing white space begins.
std::uint32_t content_end(const std::string& source, std::uint32_t start, std::uint32_t end) {
    while (end > start) {
        const char* prev = g_utf8_find_prev_char(source.data() + start, source.data() + end);
        if (!prev) break;
        if (!is_white_space(g_utf8_get_char(prev))) break;
        end = static_cast<std::uint32_t>(prev - source.data());
    }
    return end;
}

// Byte ranges [first, second) of `text`, in order: every other piece of
// each grapheme cluster longer than kLongestShapedCluster characters, so
// that each piece differs from its neighbours. Empty for ordinary text.
std::vector<std::pair<std::uint32_t, std::uint32_t>> alternate_pieces(std::string_view text,
                                                                      PangoLanguage* language) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
    // Only the first character of a cluster longer than two characters can
    // be ASCII: without a long enough run of other characters, there is no
    // long cluster to look for.
    std::size_t run = 0, longest = 0, characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) run = 0;
        else if (byte >= 0xC0) longest = std::max(longest, ++run);
        if ((byte & 0xC0) != 0x80) ++characters;
    }
    if (longest < kLongestShapedCluster) return pieces;

    std::vector<PangoLogAttr> attrs(characters + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, language, attrs.data(),
                        static_cast<int>(attrs.size()));
    std::size_t in_cluster = 0, piece = 0;
    std::optional<std::uint32_t> open;
    std::size_t index = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p), ++index) {
        const auto offset = static_cast<std::uint32_t>(p - text.data());
        if (attrs[index].is_cursor_position) {
            in_cluster = piece = 0;
        } else if (in_cluster % kLongestShapedCluster == 0) {
            ++piece;
        }
        const bool marked = piece % 2 == 1;
        if (marked && !open) open = offset;
        if (!marked && open) {
            pieces.emplace_back(*open, offset);
            open.reset();
        }
        ++in_cluster;
    }
    if (open) pieces.emplace_back(*open, static_cast<std::uint32_t>(text.size()));
    return pieces;
}

// The text as the layout engine is given it. Pango reads its text as a C
// string, which a NUL would end, dropping everything after it: each NUL is
// handed over as U+FFFD instead, the character the page shows for it, and
// offsets are translated between the two texts so that the runs and
// clusters refer to the source's own bytes.
class EngineText {
public:
    explicit EngineText(const std::string& source) : text_(source) {
        for (std::size_t at = source.find('\0'); at != std::string::npos; at = source.find('\0', at + 1))
            nuls_.push_back(static_cast<std::uint32_t>(at));
        if (nuls_.empty()) return;
        owned_.reserve(source.size() + kGrowth * nuls_.size());
        std::size_t from = 0;
        for (std::size_t j = 0; j < nuls_.size(); ++j) {
            owned_.append(source, from, nuls_[j] - from);
            owned_ += kReplacement;
            from = nuls_[j] + 1;
            ends_.push_back(static_cast<std::uint32_t>(owned_.size()));
        }
        owned_.append(source, from);
        text_ = owned_;
    }

    std::string_view text() const { return text_; }

    std::uint32_t to_engine(std::uint32_t source_offset) const {
        const auto before = std::lower_bound(nuls_.begin(), nuls_.end(), source_offset) - nuls_.begin();
        return source_offset + static_cast<std::uint32_t>(kGrowth * before);
    }

    // For offsets at character boundaries of the engine's text.
    std::uint32_t to_source(std::uint32_t engine_offset) const {
        const auto before = std::upper_bound(ends_.begin(), ends_.end(), engine_offset) - ends_.begin();
        return engine_offset - static_cast<std::uint32_t>(kGrowth * before);
    }

private:
    static constexpr std::string_view kReplacement = "\uFFFD";
    static constexpr std::size_t kGrowth = kReplacement.size() - 1;

    std::string_view text_;
    std::string owned_;
    std::vector<std::uint32_t> nuls_;  // source offsets of the NULs
    std::vector<std::uint32_t> ends_;  // engine offsets just past each replacement
};

}  // namespace

struct Typesetter::State {
    FcConfig* config = nullptr;
    PangoFontMap* font_map = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* default_font = nullptr;
    // Every Pango font met, kept referenced so its address stays its own.
    std::map<PangoFont*, std::shared_ptr<const Font>> by_pango_font;
    // One Font per face and synthesis, however many sizes use it.
    std::map<std::string, std::shared_ptr<const Font>> by_face;

    explicit State(FcConfig* fc) : config(fc) {
        font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (config && font_map) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
        context = pango_font_map_create_context(font_map);
        pango_cairo_context_set_resolution(context, 72);
        // No language: a language picks a script's local letter forms (and
        // Pango would take one for each script from the locale and the
        // user's preferred languages), while the same conversation must
        // draw the same glyphs on every machine. An undetermined language
        // covers every script, so each is drawn in its face's own forms.
        pango_context_set_language(context, pango_language_from_string("und"));
        // Exact advances: no hinting of metrics and no rounding of positions.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        default_font = pango_font_description_from_string(kDefaultFamilies);
    }

    ~State() {
        by_face.clear();
        for (auto& [font, shared] : by_pango_font) g_object_unref(font);
        if (default_font) pango_font_description_free(default_font);
        if (context) g_object_unref(context);
        if (font_map) {
            wait_for_font_matching_threads();
            // Drops the font map's caches, which would otherwise keep the
            // configuration and its fonts alive.
            pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(font_map));
            g_object_unref(font_map);
        }
        if (config) FcConfigDestroy(config);
    }

    // Pango matches and sorts fonts on short-lived threads of its own, each
    // holding a reference to the font map and to the match it works on. One
    // that outlives our last use of a match frees it, and edits the font
    // map's tables, on its own thread: shutting the map down meanwhile frees
    // the same memory twice. Once the context and the fonts are released,
    // every other reference to the map is such a thread's, so the map is
    // quiet when ours is the only reference left.
    void wait_for_font_matching_threads() const {
        using namespace std::chrono_literals;
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (g_atomic_int_get(&G_OBJECT(font_map)->ref_count) > 1 &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
    }

    // Ascent and descent of a font as fractions of its size. Taken from the
    // font's tables through HarfBuzz: Pango's own figures for a bitmap font
    // (the colour emoji font) are those of its bitmap strike, not of the
    // size asked for, and would make a line with an emoji several times
    // too tall.
    struct EmMetrics {
        float ascent = 0.8f;
        float descent = 0.2f;
    };
    std::map<PangoFont*, EmMetrics> em_metrics;

    EmMetrics metrics_of(PangoFont* pango_font) {
        auto found = em_metrics.find(pango_font);
        if (found != em_metrics.end()) return found->second;
        EmMetrics m;
        if (hb_font_t* hb = pango_font_get_hb_font(pango_font)) {
            hb_font_extents_t extents;
            int x_scale = 0, y_scale = 0;
            hb_font_get_scale(hb, &x_scale, &y_scale);
            if (hb_font_get_h_extents(hb, &extents) && y_scale > 0) {
                m.ascent = static_cast<float>(extents.ascender) / static_cast<float>(y_scale);
                m.descent = -static_cast<float>(extents.descender) / static_cast<float>(y_scale);
            }
        }
        font_of(pango_font);  // keeps the font referenced, so the key stays its own
        em_metrics.emplace(pango_font, m);
        return m;
    }

    std::shared_ptr<const Font> font_of(PangoFont* pango_font) {
        auto found = by_pango_font.find(pango_font);
        if (found != by_pango_font.end()) return found->second;

        std::string file;
        int index = 0;
        FcBool embolden = FcFalse, color = FcFalse;
        std::string matrix_key;
        if (PANGO_IS_FC_FONT(pango_font)) {
            FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(pango_font));
            FcChar8* path = nullptr;
            if (FcPatternGetString(pattern, FC_FILE, 0, &path) == FcResultMatch && path)
                file = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
            FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden);
            FcPatternGetBool(pattern, FC_COLOR, 0, &color);
            FcMatrix* matrix = nullptr;
            if (FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix)
                matrix_key = std::to_string(matrix->xx) + "," + std::to_string(matrix->xy) + "," +
                             std::to_string(matrix->yx) + "," + std::to_string(matrix->yy);
        }
        const std::string key = file + "#" + std::to_string(index) + (embolden ? "+bold" : "") +
                                (matrix_key.empty() ? "" : "+" + matrix_key);

        std::shared_ptr<const Font> font;
        auto face_found = by_face.find(key);
        if (face_found != by_face.end()) {
            font = face_found->second;
        } else {
            cairo_font_face_t* face = nullptr;
            if (cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(pango_font)))
                face = cairo_font_face_reference(cairo_scaled_font_get_font_face(scaled));
            font = std::make_shared<Font>(next_font_id.fetch_add(1), file,
                                          static_cast<std::uint32_t>(std::max(index, 0)),
                                          color != FcFalse, face, key);
            by_face.emplace(key, font);
        }
        g_object_ref(pango_font);
        by_pango_font.emplace(pango_font, font);
        return font;
    }
};


Typesetter::Typesetter(FcConfig* config) : state_(std::make_unique<State>(config)) {
    if (config) FcConfigReference(config);
}

Typesetter::~Typesetter() = default;
Typesetter::Typesetter(Typesetter&&) noexcept = default;
Typesetter& Typesetter::operator=(Typesetter&&) noexcept = default;

// The layout of one text made of spans: its lines, their runs and glyphs,
// and the boxes that stack them. Made for one call of `spans`; it holds
// views of its own text, so it stays where it is made.
class Typesetter::Setting {
public:
    Setting(State& state, std::span<const Span> spans, float width);
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    // The text with its first `max_lines` lines laid out and stacked.
    Text lines(std::size_t max_lines) &&;

private:
    // Extent of a box above and below the baseline.
    struct LineBox {
        float above = 0;
        float below = 0;
    };
    struct Measured {
        float total = 0;    // advance of the whole line
        float content = 0;  // without trailing white space
        bool right_to_left = false;
        // The line's box: its runs' boxes together; none while no run with
        // a font is taken.
        std::optional<LineBox> box;
    };
    struct LayoutRelease {
        void operator()(PangoLayout* layout) const { g_object_unref(layout); }
    };
    using OwnedLayout = std::unique_ptr<PangoLayout, LayoutRelease>;
    // A line while its runs are taken.
    struct LineInProgress {
        Measured measured;
        std::uint32_t trailing = 0;  // where its trailing white space begins
        float trailing_advance = 0;
        // In Pango units; wide enough for any line (a line's runs stay
        // within the width, but a single cluster may not).
        std::int64_t x = 0;
    };

    const EngineText& engine() const { return *engine_; }
    PangoAttrList* attributes(std::uint32_t from, std::uint32_t to) const;
    void mark_pieces(PangoAttrList* attrs, std::uint32_t from, std::uint32_t to) const;
    OwnedLayout layout_of(std::uint32_t from, std::uint32_t to) const;
    const Span& span_of(std::uint32_t offset) const;
    std::uint32_t take_lines(PangoLayout* layout, std::uint32_t from, std::uint32_t to, bool all);
    GlyphRun run_of(const PangoGlyphItem& glyph_item, std::uint32_t from, LineInProgress& line);
    void lay_out_in_windows(std::size_t max_lines);
    void lay_out_paragraph(std::uint32_t paragraph, std::uint32_t delimiter_at, std::uint32_t paragraph_end,
                           std::uint64_t& window, std::size_t max_lines);
    void stack_lines();
    void align_right_to_left();
    static LineBox run_box(State::EmMetrics em, float size);
    static LineBox widened(const LineBox& box, const LineBox& by);

    State& s_;
    std::span<const Span> spans_;
    float width_;
    Text text_;
    std::vector<std::uint32_t> span_starts_, span_ends_;
    float largest_ = 0;
    std::optional<EngineText> engine_;  // of text_.source, once it is whole
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces_;
    std::optional<State::EmMetrics> first_metrics_;
    std::vector<Measured> measured_;
    // Each run's cluster starts, kept from run to run.
    std::vector<std::uint32_t> starts_, sorted_;
};

Typesetter::Setting::Setting(State& state, std::span<const Span> spans, float width)
    : s_(state), spans_(spans), width_(width) {
    // Each span's text as the writer can draw it, so the layout places the
    // replacement character the page will show.
    for (const Span& span : spans_) {
        span_starts_.push_back(static_cast<std::uint32_t>(text_.source.size()));
        if (is_drawable(span.text)) text_.source += span.text;
        else text_.source += drawable_text(span.text);
        span_ends_.push_back(static_cast<std::uint32_t>(text_.source.size()));
        largest_ = std::max(largest_, span.size);
    }
    engine_.emplace(text_.source);
    if (!text_.source.empty())
        pieces_ = alternate_pieces(engine().text(), pango_context_get_language(s_.context));
}

Text Typesetter::Setting::lines(std::size_t max_lines) && {
    // An empty text has no lines (Pango would give it one).
    if (text_.source.empty() || max_lines == 0) return std::move(text_);
    const auto size = static_cast<std::uint32_t>(engine().text().size());
    if (size <= kWholeLayoutBytes) {
        take_lines(layout_of(0, size).get(), 0, size, true);
    } else {
        lay_out_in_windows(max_lines);
    }
    if (measured_.size() > max_lines) {
        measured_.resize(max_lines);
        text_.layout.lines.resize(max_lines);
    }
    stack_lines();
    align_right_to_left();
    return std::move(text_);
}

// The attributes of the engine's text [from, to), with offsets from `from`.
PangoAttrList* Typesetter::Setting::attributes(std::uint32_t from, std::uint32_t to) const {
    PangoAttrList* attrs = pango_attr_list_new();
    auto add = [&](PangoAttribute* attr, std::uint32_t start, std::uint32_t end) {
        start = std::max(engine().to_engine(start), from);
        end = end == PANGO_ATTR_INDEX_TO_TEXT_END ? to : std::min(engine().to_engine(end), to);
        if (start >= end) {
            pango_attribute_destroy(attr);
            return;
        }
        attr->start_index = start - from;
        attr->end_index = end - from;
        pango_attr_list_insert(attrs, attr);
    };
    // A break inside a word must not add a hyphen: the printed text has
    // to be exactly the source text.
    add(pango_attr_insert_hyphens_new(FALSE), 0, PANGO_ATTR_INDEX_TO_TEXT_END);
    add(pango_attr_line_height_new_absolute(pango_units(kLineHeight * largest_)), 0,
        PANGO_ATTR_INDEX_TO_TEXT_END);
    for (std::size_t k = 0; k < spans_.size(); ++k) {
        const Span& span = spans_[k];
        if (span.text.empty()) continue;
        const std::uint32_t start = span_starts_[k];
        const std::uint32_t end = span_ends_[k];
        add(pango_attr_size_new_absolute(pango_units(span.size)), start, end);
        add(pango_attr_line_height_new_absolute(pango_units(kLineHeight * span.size)), start, end);
        add(pango_attr_foreground_new(span.ink.r * 257, span.ink.g * 257, span.ink.b * 257), start, end);
        if (span.bold) add(pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD), start, end);
        if (span.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
        if (span.mono) add(pango_attr_family_new(kMonoFamilies), start, end);
    }
    mark_pieces(attrs, from, to);
    return attrs;
}

// Sets every other piece of a long cluster apart, so each is shaped alone.
void Typesetter::Setting::mark_pieces(PangoAttrList* attrs, std::uint32_t from, std::uint32_t to) const {
    auto piece = std::lower_bound(pieces_.begin(), pieces_.end(), from,
                                  [](const auto& range, std::uint32_t at) { return range.second <= at; });
    for (; piece != pieces_.end() && piece->first < to; ++piece) {
        PangoFontDescription* marked = pango_font_description_new();
        pango_font_description_set_variations(marked, kPieceVariation);
        PangoAttribute* attr = pango_attr_font_desc_new(marked);
        pango_font_description_free(marked);
        attr->start_index = std::max(piece->first, from) - from;
        attr->end_index = std::min(piece->second, to) - from;
        pango_attr_list_insert(attrs, attr);
    }
}

// A layout of the engine's text [from, to).
Typesetter::Setting::OwnedLayout Typesetter::Setting::layout_of(std::uint32_t from, std::uint32_t to) const {
    OwnedLayout owned(pango_layout_new(s_.context));
    PangoLayout* layout = owned.get();
    pango_layout_set_text(layout, engine().text().data() + from, static_cast<int>(to - from));
    PangoFontDescription* base = pango_font_description_copy(s_.default_font);
    pango_font_description_set_absolute_size(base, largest_ * PANGO_SCALE);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, pango_units(std::max(width_, 1.0f)));
    PangoAttrList* attrs = attributes(from, to);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return owned;
}

const Span& Typesetter::Setting::span_of(std::uint32_t offset) const {
    auto it = std::upper_bound(span_starts_.begin(), span_starts_.end(), offset);
    std::size_t k = it == span_starts_.begin() ? 0 : static_cast<std::size_t>(it - span_starts_.begin()) - 1;
    // Skip empty spans that share the start offset with the real one.
    while (k + 1 < spans_.size() && spans_[k].text.empty()) ++k;
    return spans_[k];
}

// Each run's box is 1.28 times its size, centred on its font's ascent and
// descent as CSS does with half-leading; a line's box spans its runs'
// boxes. A line without runs takes the largest size.
Typesetter::Setting::LineBox Typesetter::Setting::run_box(State::EmMetrics em, float size) {
    const float ascent = em.ascent * size, descent = em.descent * size;
    const float half_leading = (kLineHeight * size - (ascent + descent)) / 2;
    return {ascent + half_leading, descent + half_leading};
}

Typesetter::Setting::LineBox Typesetter::Setting::widened(const LineBox& box, const LineBox& by) {
    return {std::max(box.above, by.above), std::max(box.below, by.below)};
}

// Takes the lines of a layout of the engine's text from `from` on; all of
// them, or all but the last. Returns where the first line not taken starts
// in the engine's text.
std::uint32_t Typesetter::Setting::take_lines(PangoLayout* layout, std::uint32_t from, std::uint32_t to,
                                              bool all) {
    GSList* pango_lines = pango_layout_get_lines_readonly(layout);
    const auto count = static_cast<std::size_t>(g_slist_length(pango_lines));
    const std::size_t taking = all ? count : count - 1;
    std::size_t taken = 0;
    for (GSList* l = pango_lines; l && taken < taking; l = l->next, ++taken) {
        const auto* pango_line = static_cast<const PangoLayoutLine*>(l->data);
        Line line;  // its vertical metrics are set once all lines are known

        const auto line_start = engine().to_source(from + static_cast<std::uint32_t>(pango_line->start_index));
        const auto line_end =
            engine().to_source(from + static_cast<std::uint32_t>(pango_line->start_index + pango_line->length));
        LineInProgress progress;
        progress.trailing = content_end(text_.source, line_start, line_end);
        Measured& m = progress.measured;
        m.right_to_left = pango_line->resolved_dir == PANGO_DIRECTION_RTL;
        for (GSList* r = pango_line->runs; r; r = r->next)
            line.runs.push_back(run_of(*static_cast<const PangoGlyphItem*>(r->data), from, progress));
        m.total = points(progress.x);
        m.content = m.total - progress.trailing_advance;
        measured_.push_back(m);
        text_.layout.lines.push_back(std::move(line));
    }
    if (taken == count) return to;
    const auto* rest = static_cast<const PangoLayoutLine*>(g_slist_nth_data(pango_lines, static_cast<guint>(taken)));
    return from + static_cast<std::uint32_t>(rest->start_index);
}

// One run of a line, its glyphs placed from the line's pen onwards.
GlyphRun Typesetter::Setting::run_of(const PangoGlyphItem& glyph_item, std::uint32_t from, LineInProgress& line) {
    const PangoItem* item = glyph_item.item;
    const PangoGlyphString* glyphs = glyph_item.glyphs;
    const auto item_start = from + static_cast<std::uint32_t>(item->offset);

    GlyphRun run;
    run.text_start = engine().to_source(item_start);
    run.text_end = engine().to_source(item_start + static_cast<std::uint32_t>(item->length));
    run.right_to_left = item->analysis.level % 2 == 1;
    run.x = points(line.x);
    const Span& span = span_of(run.text_start);
    run.size = span.size;
    run.ink = span.ink;
    if (item->analysis.font) {
        run.font = s_.font_of(item->analysis.font);
        const State::EmMetrics em = s_.metrics_of(item->analysis.font);
        if (!first_metrics_) first_metrics_ = em;
        const LineBox own = run_box(em, run.size);
        std::optional<LineBox>& box = line.measured.box;
        box = box ? widened(*box, own) : own;
    }

    // Cluster ends: the next larger cluster start in the run.
    starts_.clear();
    for (int i = 0; i < glyphs->num_glyphs; ++i)
        starts_.push_back(
            engine().to_source(from + static_cast<std::uint32_t>(item->offset + glyphs->log_clusters[i])));
    sorted_.assign(starts_.begin(), starts_.end());
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
    run.glyphs.reserve(static_cast<std::size_t>(glyphs->num_glyphs));

    std::int64_t pen = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& info = glyphs->glyphs[i];
        const float advance = points(info.geometry.width);
        const std::uint32_t cluster = starts_[static_cast<std::size_t>(i)];
        if (cluster >= line.trailing) line.trailing_advance += advance;
        if (info.glyph != PANGO_GLYPH_EMPTY) {
            Glyph glyph;
            glyph.missing = (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0;
            glyph.id = glyph.missing ? 0 : info.glyph;
            glyph.x = points(pen);
            glyph.x_offset = points(info.geometry.x_offset);
            glyph.y_offset = points(info.geometry.y_offset);
            glyph.advance = advance;
            glyph.cluster_start = cluster;
            auto next = std::upper_bound(sorted_.begin(), sorted_.end(), cluster);
            glyph.cluster_end = next == sorted_.end() ? run.text_end : *next;
            run.glyphs.push_back(glyph);
        }
        pen += info.geometry.width;
    }
    line.x += pen;
    return run;
}

// A long text is laid out a window at a time. Pango re-shapes the rest of a
// paragraph for every line it ends, and sums the widths of that rest in 32
// bits: over a long paragraph its time grows with the square of the length,
// and a few megabytes overflow. A window holds a bounded stretch of one
// paragraph. Lines are broken greedily, each from its own text and the break
// after it, so all lines of a window but the last are those of a layout of
// the whole text, save for what Pango carries from line to line (tab stops,
// the shaping context of a word broken over lines), which starts afresh with
// each window; the next window starts where that last line did. Each window
// gets the direction Pango gives its paragraph.
void Typesetter::Setting::lay_out_in_windows(std::size_t max_lines) {
    const std::string_view text = engine().text();
    const auto size = static_cast<std::uint32_t>(text.size());
    const PangoDirection context_direction = pango_context_get_base_dir(s_.context);
    PangoDirection previous = first_strong_direction(text);
    if (previous == PANGO_DIRECTION_NEUTRAL) previous = context_direction;
    std::uint64_t window = kFirstWindowBytes;
    for (std::uint32_t paragraph = 0; paragraph < size && measured_.size() < max_lines;) {
        int delimiter = 0, next_paragraph = 0;
        pango_find_paragraph_boundary(text.data() + paragraph, static_cast<int>(size - paragraph), &delimiter,
                                      &next_paragraph);
        const std::uint32_t paragraph_end = paragraph + static_cast<std::uint32_t>(next_paragraph);
        PangoDirection direction = first_strong_direction(text.substr(paragraph, static_cast<std::size_t>(delimiter)));
        if (direction == PANGO_DIRECTION_NEUTRAL) direction = previous;
        else previous = direction;
        pango_context_set_base_dir(s_.context, direction);
        lay_out_paragraph(paragraph, paragraph + static_cast<std::uint32_t>(delimiter), paragraph_end, window,
                          max_lines);
        paragraph = paragraph_end;
    }
    pango_context_set_base_dir(s_.context, context_direction);
}

// The lines of the paragraph [paragraph, paragraph_end), whose delimiter
// starts at `delimiter_at`, a window at a time; `window` is the size of
// the next window, carried from paragraph to paragraph.
void Typesetter::Setting::lay_out_paragraph(std::uint32_t paragraph, std::uint32_t delimiter_at,
                                            std::uint32_t paragraph_end, std::uint64_t& window,
                                            std::size_t max_lines) {
    const std::string_view text = engine().text();
    for (std::uint32_t at = paragraph; at < paragraph_end && measured_.size() < max_lines;) {
        auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(paragraph_end, at + window));
        while (end < paragraph_end && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        // A window that reaches the paragraph's delimiter takes all of it.
        if (end > delimiter_at) end = paragraph_end;
        // Its last line is cut by the window's end, or is the empty line
        // Pango adds after a delimiter; only the text's own end gives a
        // last line to keep.
        const bool text_end = end == text.size();
        const OwnedLayout layout = layout_of(at, end);
        pango_layout_set_auto_dir(layout.get(), FALSE);
        const int lines = pango_layout_get_line_count(layout.get());
        if (!text_end && lines < 2) {
            // One line does not end inside the window.
            window *= 2;
            continue;
        }
        const std::uint32_t next = take_lines(layout.get(), at, end, text_end);
        // About kLinesPerWindow lines a window from now on.
        const auto taken = static_cast<std::uint64_t>(text_end ? lines : lines - 1);
        window = std::clamp<std::uint64_t>((next - at) / taken * kLinesPerWindow, kFirstWindowBytes / 4,
                                           kFirstWindowBytes * 16);
        at = next;
    }
}

// Stacks the lines by their own boxes.
void Typesetter::Setting::stack_lines() {
    float y = 0;
    for (std::size_t i = 0; i < measured_.size(); ++i) {
        Measured& m = measured_[i];
        if (!m.box) m.box = widened(LineBox{}, run_box(first_metrics_.value_or(State::EmMetrics{}), largest_));
        Line& line = text_.layout.lines[i];
        line.top = y;
        line.baseline = y + m.box->above;
        line.bottom = line.baseline + m.box->below;
        y = line.bottom;
    }
    float width_of_text = 0;
    for (const Measured& m : measured_) width_of_text = std::max(width_of_text, m.content);
    text_.layout.width = width_of_text;
}

// Left-to-right lines start at x 0. A right-to-left line ends at the text's
// own width, so it stays inside a bubble sized from that width (Pango would
// align it to the wrap width instead); its trailing white space, which is
// visually at its left, hangs out to the left.
void Typesetter::Setting::align_right_to_left() {
    for (std::size_t i = 0; i < measured_.size(); ++i) {
        if (!measured_[i].right_to_left) continue;
        const float shift = text_.layout.width - measured_[i].total;
        for (GlyphRun& run : text_.layout.lines[i].runs) run.x += shift;
    }
}

Text Typesetter::spans(std::span<const Span> spans, float width, std::size_t max_lines) {
    return Setting(*state_, spans, width).lines(max_lines);
}

const char* generic_family_aliases() { return detail::kFontAliases; }

}  // namespace pdf
