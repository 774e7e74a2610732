// Lays out and renders about 3,000 pages of mixed messages (short and long
// texts, a long link, emoji, Arabic, pictures) and reports pages per second
// and the peak resident memory. Run: scripts/bench bench_pdf_render
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "export/pdf/export_fonts.h"
#include "export/pdf/layout.h"
#include "export/pdf/picture.h"
#include "export/pdf/render.h"
#include "fixtures/composition_render.h"
#include "export/pdf/typesetter.h"
#include "fixtures/pictures.h"

namespace {

// Times the path from message text to finished PDF bytes. add_message turns a message into rows of
// a Composition: a header, a text bubble and, for some, a picture with its caption, with lines()
// cutting typeset text into one row per line. The benchmark adds messages in batches of 1,000
// until paginate() gives enough pages, then renders them, timing the two stages apart. Rows refer
// to texts, bubbles and images by index, so each of these goes into its vector before the row that
// names it.
constexpr pdf::Ink kDark{24, 24, 27};
constexpr pdf::Ink kGrey{105, 105, 112};
// QV_BENCH_PAGES overrides the page count for quick profiling runs.
std::size_t page_target() {
    // Text that is no number gives 0, and the loop then stops after its first 1,000 messages.
    const char* value = std::getenv("QV_BENCH_PAGES");
    return value ? std::strtoul(value, nullptr, 10) : 3000;
}

std::vector<std::uint8_t> jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    return fixtures::jpeg_bytes(w, h, 3, 75, [&](std::uint32_t y, std::span<std::uint8_t> line) {
        for (std::uint32_t x = 0; x < w; ++x) {
            line[x * 3] = static_cast<std::uint8_t>(x + y);
            line[x * 3 + 1] = shade;
            line[x * 3 + 2] = static_cast<std::uint8_t>(x ^ y);
        }
    });
}

void lines(pdf::Composition& c, pdf::Text text, std::optional<std::size_t> bubble, bool keep, float x,
           float top, float bottom, std::size_t message) {
    c.texts.push_back(std::move(text));
    const std::size_t t = c.texts.size() - 1;
    const std::size_t n = c.texts[t].line_count();
    for (std::size_t i = 0; i < n; ++i) {
        const pdf::Line& line = c.texts[t].layout.lines[i];
        pdf::Row row;
        row.bubble = bubble;
        row.message = message;
        row.items.push_back(pdf::Item::Text{x, i == 0 ? top : 0, t, {i, i + 1}});
        row.height = line.bottom - line.top + (i == 0 ? top : 0) + (i == n - 1 ? bottom : 0);
        row.keep_with_next = i + 1 < n || keep;
        c.rows.push_back(std::move(row));
    }
}

// The text is drawn modulo the array's size, so adding or removing an entry changes the mix for
// the same seed, and page counts no longer compare with earlier runs.
const char* const kTexts[] = {
    "On my way 👍",
    "Can you send me the signed copy of the agreement before Friday? The other side wants it by noon.",
    "ok",
    "See https://example.com/documents/shared/2025/03/04/contract-final-version-signed-by-both-parties.pdf?download=1",
    "مرحبا، هل وصلت الرسالة؟",
    "Thanks!! 🙏🎉",
    "I spoke with the landlord yesterday and he said the deposit will be returned within thirty days "
    "after the inspection, provided there is no damage beyond normal wear and tear. He also mentioned "
    "that the keys should be left with the building manager, not in the mailbox.",
    "Call me when you get this.",
};

void add_message(pdf::Composition& c, pdf::Typesetter& ts, std::size_t i, std::mt19937& random,
                 std::vector<std::shared_ptr<const pdf::Picture>>& pictures) {
    // A message takes exactly three draws, here, for the text and for its repetition, so the
    // sequence does not depend on the branches taken.
    const bool own = random() % 2 == 0;
    const float cw = 512, right = 562;
    const std::string number = "#" + std::to_string(i + 1) + "  ";
    const std::string sender = own ? "Me" : "Ann Example (+1 555 0100)";
    const std::string when = "  ·  Mar 4, 2025 3:07:09 PM EST";
    const pdf::Span header[] = {{number, 7.5f, kGrey}, {sender, 8.5f, kDark, true}, {when, 8.0f, kGrey}};
    pdf::Text head = ts.spans(header, cw);
    // Own messages end at 562 and others start at 50: a header 200 wide starts at 362 or at 50.
    // The width is read before head is moved from.
    const float hx = own ? right - head.width() : 50;
    const std::size_t first_row = c.rows.size();
    lines(c, std::move(head), std::nullopt, true, hx, 10, 2, i);

    std::string body = kTexts[random() % std::size(kTexts)];
    if (random() % 10 == 0) body += "\n" + body + "\n" + body;
    pdf::Span span{body, 10.5f, kDark};
    pdf::Text text = ts.spans(std::span(&span, 1), 0.66f * cw);
    const float width = text.width() + 18;
    const float bx = own ? right - width : 50;
    c.bubbles.push_back(pdf::Bubble{std::nullopt, bx, width, own ? pdf::Ink{214, 232, 255} : pdf::Ink{236, 236, 240}});
    lines(c, std::move(text), c.bubbles.size() - 1, false, bx + 9, 7, 7, i);

    // Indexes 7, 47, 87 and so on, 25 in each 1,000. The shade is i modulo 256, so the picture
    // bytes repeat after 1,280 messages. 1400 by 1050 and 256 by 192 are both 4:3, so nothing is
    // stretched.
    if (i % 40 == 7) {
        auto picture = *pdf::Picture::decode(jpeg(1400, 1050, static_cast<std::uint8_t>(i)));
        pictures.push_back(picture);
        c.images.push_back(picture);
        const float dw = 256, dh = 192;
        const float px = own ? right - dw : 50;
        pdf::Row row;
        row.message = i;
        row.items.push_back(pdf::Item::Fill{{205, 205, 210}, px - 0.5f, 5.5f, dw + 1, dh + 1, 4});
        row.items.push_back(pdf::Item::Image{px, 6, dw, dh, c.images.size() - 1});
        row.height = dh + 6;
        row.keep_with_next = true;
        c.rows.push_back(row);
        pdf::Span caption{"ATT-0001 · IMG_0001.jpeg · 2.3 MB", 7.5f, kGrey};
        lines(c, ts.spans(std::span(&caption, 1), 256), std::nullopt, false, px, 2, 0, i);
    }
    if (i == 0) c.rows[first_row].break_before = true;
}

// ru_maxrss is in KiB on Linux and is a high-water mark that does not fall, so the layout figure
// has to be read before rendering starts.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_LayoutAndRender3000Pages(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pdf::Typesetter typesetter = pdf::export_typesetter().value();
        pdf::Composition composition;
        std::vector<std::shared_ptr<const pdf::Picture>> pictures;
        std::mt19937 random(42);
        std::size_t messages = 0;
        pdf::Pages pages;
        while (true) {
            for (int k = 0; k < 1000; ++k) add_message(composition, typesetter, messages++, random, pictures);
            // Paginates the whole composition again after each batch, so layout_s covers these
            // repeats as well as making and decoding the pictures.
            pages = composition.paginate();
            if (pages.size() >= page_target()) break;
        }
        const auto laid_out = std::chrono::steady_clock::now();
        const long layout_rss = peak_rss_kib();

        pdf::Chrome chrome;
        chrome.heading = "Messages with Ann Example";
        chrome.detail = "Exhibit A · Doe v. Roe";
        chrome.zone_line = "Times in America/New_York";
        chrome.page_label = [](std::size_t p) { return "ABC" + std::to_string(100000 + p); };
        pdf::PdfInfo info;
        info.title = "Messages with Ann Example";
        info.creator = "Quorvance 0.1.0";
        info.created = std::chrono::sys_seconds{std::chrono::seconds{1741118829}};
        // Five hours behind UTC: the fixed time above is 20:07:09 UTC, so 15:07:09 at this offset,
        // as in the message headers.
        info.offset = -18000;
        auto rendered = pdf::testing::render(composition, pages, chrome, info, typesetter);
        const auto done = std::chrono::steady_clock::now();
        if (!rendered) {
            state.SkipWithError("render failed");
            return;
        }
        const double layout_s = std::chrono::duration<double>(laid_out - start).count();
        const double render_s = std::chrono::duration<double>(done - laid_out).count();
        state.counters["pages"] = static_cast<double>(pages.size());
        state.counters["messages"] = static_cast<double>(messages);
        state.counters["layout_s"] = layout_s;
        state.counters["render_s"] = render_s;
        state.counters["pages_per_s"] = static_cast<double>(pages.size()) / (layout_s + render_s);
        state.counters["pdf_mib"] = static_cast<double>(rendered->bytes.size()) / (1024.0 * 1024.0);
        state.counters["pdf_a"] = rendered->pdf_a_issue ? 0 : 1;
        state.counters["layout_peak_rss_mib"] = static_cast<double>(layout_rss) / 1024.0;
        state.counters["peak_rss_mib"] = static_cast<double>(peak_rss_kib()) / 1024.0;
        if (rendered->pdf_a_issue) std::fprintf(stderr, "PDF/A issue: %s\n", rendered->pdf_a_issue->c_str());
    }
}
// One iteration, as the peak memory of a first would show in the figures of a second.
BENCHMARK(BM_LayoutAndRender3000Pages)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
