// The floor under bench_export: Pango and cairo alone laying out and drawing
// the texts that the export of the same synthetic conversation lays out (day
// headers, event lines, message headers, bodies, reply quotes, captions,
// reactions, and each page's header and footer), each once, with one
// PangoLayout per text at the export's widths, sizes and fonts, onto cairo's
// PDF surface. No pictures, no file, no checks: what any export of these
// texts must at least spend. The texts are made before the clock starts.
//
// Compare its CPU time with bench_export's on the same conversation, both
// pinned to the same cores:
//   taskset -c 2,3 scripts/bench bench_export_floor --benchmark_filter='Floor/10000/'
//   taskset -c 2,3 scripts/bench bench_export --benchmark_filter='Export/10000/0/'
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "export/compose.h"
#include "export/message_source.h"
#include "export/message_texts.h"
#include "export/pdf/export_fonts.h"
#include "export/pdf/typesetter.h"
#include "export/time_format.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace {

namespace fs = std::filesystem;

// Sizes are in points: the context's resolution is 72 and the PDF surface's unit is the point, so
// no conversion is needed between them.
struct Style {
    float size = 0;
    pdf::Ink ink;
    bool bold = false;
    bool italic = false;
};

struct Piece {
    std::string text;
    Style style;
};

// One text as the export lays it out: its pieces, its width, and whether it
// starts a page's furniture (drawn at the page's edges, not in the flow).
struct FloorText {
    std::vector<Piece> pieces;
    // The width at which lines wrap, in points.
    float width = 0;
};

constexpr pdf::Ink kDark{24, 24, 27};
constexpr pdf::Ink kGrey{105, 105, 112};
// Letter in points, at 72 to the inch: 8.5 by 11 inches is 612 by 792. The content is then 612 - 2
// * 50 = 512 wide.
constexpr float kWidth = 612, kHeight = 792, kMargin = 50;
constexpr float kContent = kWidth - 2 * kMargin;

// The texts of the conversation's messages, in document order, with the
// export's styles (Letter, America/New_York).
std::vector<FloorText> message_texts(Session& session, std::int64_t chat) {
    auto source = export_::MessagesInSession::open(session, chat, std::nullopt, std::nullopt).value();
    const std::vector<messages::Message> messages = source->part(0, source->size()).value();
    const export_::TimeZone zone = export_::TimeZone::locate("America/New_York").value();
    auto stamp = [&](std::optional<std::int64_t> ms) {
        return ms ? export_::format_time("%b %-d, %Y %-I:%M:%S %p %Z", export_::in_zone(*ms, zone))
                  : std::string("time unknown");
    };
    // The keys are views, so `messages` must stay unchanged while the map is used. If a guid
    // occurs twice, the later message wins.
    std::unordered_map<std::string_view, std::size_t> by_guid;
    for (std::size_t i = 0; i < messages.size(); ++i)
        by_guid[messages[i].guid] = i;

    std::vector<FloorText> texts;
    auto one = [&](std::string text, Style style, float width) { texts.push_back({{{std::move(text), style}}, width}); };
    // 0.66 * 512 is about 338 points for bodies, quotes and reactions, and 0.5 * 512 is 256 for
    // captions.
    const float bubble = 0.66f * kContent, attachment = 0.5f * kContent;
    std::string previous_day;
    std::size_t attachments = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const messages::Message& m = messages[i];
        // A day header is added when a dated message's day, in the export's zone, differs from
        // that of the last dated message. A message without a date adds no header and leaves the
        // remembered day alone, so it cannot cause the same header to appear twice.
        if (m.date_ms) {
            const std::string day = export_::format_time("%A, %B %-d, %Y", export_::in_zone(*m.date_ms, zone));
            if (day != previous_day)
                one(day, {9, kGrey, true}, kContent);
            previous_day = day;
        }
        // An event is a single line. The `continue` skips the header, body, attachments and
        // reactions below, but the event still uses up its number, because numbers come from the
        // index.
        if (m.item_type != 0) {
            one(fmt::format("#{} \u00B7 {} \u00B7 {}", i + 1, export_::system_description(m), stamp(m.date_ms)),
                {8.5f, kGrey, false, true}, kContent);
            continue;
        }
        // Three pieces in one text, so that number, sender and time share a layout and can wrap
        // together while each keeps its own size and weight.
        texts.push_back({{{fmt::format("#{}  ", i + 1), {7.5f, kGrey}},
                          {export_::sender_label(m), {8.5f, kDark, true}},
                          {fmt::format("  \u00B7  {}", stamp(m.date_ms)), {8, kGrey}}},
                         kContent});
        if (m.text) {
            // The quote comes before the body and is made only for a reply that has text of its
            // own. The number shown is the quoted message's index plus one, which matches the
            // number in that message's header.
            if (m.reply_to_guid) {
                const auto found = by_guid.find(*m.reply_to_guid);
                if (found != by_guid.end()) {
                    const messages::Message& quoted = messages[found->second];
                    const std::string_view quoted_text = quoted.text ? std::string_view(*quoted.text) : "attachment";
                    const auto [lead, more] = export_::leading_characters(quoted_text, 90);
                    one(fmt::format("In reply to #{} {}: \u201C{}{}\u201D", found->second + 1,
                                    export_::sender_label(quoted), lead, more ? "\u2026" : ""),
                        {8, kGrey, false, true}, bubble);
                } else {
                    one("In reply to a message outside this export", {8, kGrey, false, true}, bubble);
                }
            }
            one(*m.text, {10.5f, kDark}, bubble);
        }
        // The counter runs through the whole conversation and not per message: the first
        // attachment is ATT-0001, and numbers past 9999 simply grow wider.
        for (const messages::Attachment& a : m.attachments)
            one(fmt::format("ATT-{:04} \u00B7 {} \u00B7 {}", ++attachments, a.transfer_name.value_or(""),
                            export_::size_text(static_cast<std::uint64_t>(a.total_bytes))),
                {7.5f, kGrey}, attachment);
        // All reactions to a message go into one text, separated by three spaces. A message
        // without reactions adds none, so no empty layout is measured.
        std::string marks;
        for (const messages::Reaction& reaction : m.reactions) {
            if (!marks.empty())
                marks += "   ";
            marks += reaction.emoji + " " +
                     std::string(reaction.is_from_me ? "Me" : reaction.sender ? reaction.sender->label() : "Unknown");
        }
        if (!marks.empty())
            one(marks, {8.5f, kGrey}, bubble);
    }
    return texts;
}

// The font set-up of the export's typesetter: the export's own faces, no
// language, exact advances, no rounding of positions.
struct FloorContext {
    FcConfig* config = pdf::ExportFonts::locate().value().config().value();
    // A font map of its own instead of Pango's shared default, so the configuration set on it
    // affects nothing else. The FreeType type makes it a fontconfig-based map, which the
    // PANGO_FC_FONT_MAP casts rely on.
    PangoFontMap* font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    PangoContext* context = nullptr;

    FloorContext() {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
        context = pango_font_map_create_context(font_map);
        // At 72 dots per inch one point equals one unit of the PDF surface.
        pango_cairo_context_set_resolution(context, 72);
        pango_context_set_language(context, pango_language_from_string("und"));
        cairo_font_options_t* options = cairo_font_options_create();
        // Metric hinting would round advances to whole units, which at this resolution are whole
        // points, and so change widths and line breaks.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
    }
    // The context goes before the font map it was created from, and the map is shut down before
    // its last reference is dropped. The configuration is released last because the map uses it.
    ~FloorContext() {
        g_object_unref(context);
        pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(font_map));
        g_object_unref(font_map);
        FcConfigDestroy(config);
    }
};

// Joins the pieces into one string and styles each by its byte range: for message 1 the number
// piece "#1  " covers bytes 0 to 4 and the sender starts at 4. The caller owns the returned layout
// and must unref it.
PangoLayout* lay_out(PangoContext* context, const FloorText& text) {
    std::string joined;
    PangoAttrList* attrs = pango_attr_list_new();
    float largest = 0;
    for (const Piece& piece : text.pieces)
        largest = std::max(largest, piece.style.size);
    // A new attribute covers the whole text until its range is set. The list takes ownership on
    // insertion, so attributes are not freed here.
    auto add = [&](PangoAttribute* attr, std::size_t start, std::size_t end) {
        attr->start_index = static_cast<guint>(start);
        attr->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, attr);
    };
    for (const Piece& piece : text.pieces) {
        const std::size_t start = joined.size();
        joined += piece.text;
        const std::size_t end = joined.size();
        const Style& s = piece.style;
        add(pango_attr_size_new_absolute(static_cast<int>(s.size * PANGO_SCALE)), start, end);
        // A fixed line height of 1.28 times the size, whatever the font's own metrics: 10.5 points
        // gives 13.44.
        add(pango_attr_line_height_new_absolute(static_cast<int>(1.28f * s.size * PANGO_SCALE)), start, end);
        // Pango's colours have 16 bits per channel. Multiplying by 257 maps 0 to 0 and 255 to
        // 65535 exactly.
        add(pango_attr_foreground_new(s.ink.r * 257, s.ink.g * 257, s.ink.b * 257), start, end);
        if (s.bold)
            add(pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD), start, end);
        if (s.italic)
            add(pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
    }
    add(pango_attr_insert_hyphens_new(FALSE), 0, joined.size());
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, joined.data(), static_cast<int>(joined.size()));
    // The base font under the attributes. Its size is the largest among the pieces, 8.5 for a
    // message header, and the size attributes override it for each range.
    PangoFontDescription* font = pango_font_description_from_string("system-ui, sans-serif");
    pango_font_description_set_absolute_size(font, largest * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // Breaks between words where possible and inside a word only when it is too wide for the line,
    // as a long link may be.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, static_cast<int>(text.width * PANGO_SCALE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so this one can go.
    pango_attr_list_unref(attrs);
    return layout;
}

// Counts the PDF's bytes and drops them.
cairo_status_t count_bytes(void* closure, const unsigned char*, unsigned int length) {
    *static_cast<std::size_t*>(closure) += length;
    // Any other status would put the surface into an error state and stop the output.
    return CAIRO_STATUS_SUCCESS;
}

// `bytes` is written through a pointer while cairo produces the PDF, so its total is complete only
// once the surface is finished.
struct Drawn {
    std::size_t pages = 0;
    std::size_t bytes = 0;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
};

// Lays out and draws every text once, page after page.
Drawn draw_all(const std::vector<FloorText>& texts) {
    FloorContext floor;
    Drawn drawn;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(count_bytes, &drawn.bytes, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // The flow runs from 50 + 26 = 76 down to 792 - 50 - 30 = 712, leaving room for the header and
    // footer.
    const float top = kMargin + 26, bottom = kHeight - kMargin - 30;
    std::size_t pages = 1;
    // Must run just before cairo_show_page, while `pages` still holds the number of the page being
    // closed. Page 12, for example, gets the label QV000012. Its four texts are laid out afresh on
    // every page, so their cost grows with the page count.
    auto furniture = [&] {
        const std::string counter = fmt::format("Page {} of ?", pages);
        const std::string label = fmt::format("QV{:06}", pages);
        const FloorText chrome[] = {{{{"Messages with Bench Contact", {7.5f, kGrey}}}, 0.6f * kContent},
                                    {{{"Times in America/New_York", {7.5f, kGrey}}}, 0.4f * kContent},
                                    {{{counter, {7.5f, kGrey}}}, kContent},
                                    {{{label, {9.5f, kDark, true}}}, 0.3f * kContent}};
        // Baselines, in the order of `chrome`: the title at 50, the other three at 792 - 50 - 9 =
        // 733.
        const float ys[] = {kMargin, kHeight - kMargin - 9, kHeight - kMargin - 9, kHeight - kMargin - 9};
        for (std::size_t k = 0; k < std::size(chrome); ++k) {
            PangoLayout* layout = lay_out(floor.context, chrome[k]);
            cairo_move_to(cr, kMargin, ys[k]);
            // Draws the first line only, with its baseline at the current point, whereas
            // pango_cairo_show_layout takes the layout's top left corner. The line belongs to the
            // layout, so the layout is released afterwards.
            pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
            g_object_unref(layout);
        }
    };
    float y = top;
    for (const FloorText& text : texts) {
        PangoLayout* layout = lay_out(floor.context, text);
        int height = 0;
        pango_layout_get_size(layout, nullptr, &height);
        const float h = static_cast<float>(height) / PANGO_SCALE;
        if (y + h > bottom && y > top) {
            furniture();
            cairo_show_page(cr);
            ++pages;
            y = top;
        }
        cairo_move_to(cr, kMargin, y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        y += h + 6;
    }
    // The loop closes a page only when another text follows, so the last one is closed here.
    // Without any texts this still gives one page.
    furniture();
    cairo_show_page(cr);
    // Cairo keeps the first error of a context, so one check covers all the drawing. It has to be
    // read before the context is destroyed.
    drawn.status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    // Finishing writes the rest of the PDF and can fail by itself. An earlier drawing error is
    // kept in preference to this one.
    if (drawn.status == CAIRO_STATUS_SUCCESS)
        drawn.status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    drawn.pages = pages;
    return drawn;
}

// User plus system time of the whole process, all threads included, so only differences between
// two calls are meaningful.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_Floor(benchmark::State& state) {
    const auto messages = static_cast<std::size_t>(state.range(0));
    fixtures::TempDir dir{"bench_export_floor"};
    const fixtures::SampleConversation conversation =
        fixtures::write_large_conversation(dir / "source", {.messages = messages, .pictures = 0});
    // The session closes when the lambda returns, before the measured loop. The texts own their
    // strings and do not need it afterwards.
    const std::vector<FloorText> texts = [&] {
        auto session = Session::open(conversation.backup, std::nullopt, dir / "work").value();
        return message_texts(*session, conversation.chat);
    }();
    Drawn drawn;
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpu_seconds();
        // The fonts are set up and the PDF is finished inside draw_all, so both count towards the
        // measured time, and each pass starts with a new font map.
        drawn = draw_all(texts);
        cpu += cpu_seconds() - before;
    }
    if (drawn.status != CAIRO_STATUS_SUCCESS)
        state.SkipWithError(cairo_status_to_string(drawn.status));
    state.counters["texts"] = static_cast<double>(texts.size());
    state.counters["pages"] = static_cast<double>(drawn.pages);
    state.counters["pdf_mb"] = static_cast<double>(drawn.bytes) / 1e6;
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}
// One pass per size, timed by the wall clock; the processor time is in `cpu_s`.
BENCHMARK(BM_Floor)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
