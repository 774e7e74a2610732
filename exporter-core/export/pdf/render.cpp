#include "export/pdf/render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <cairo-pdf.h>
#include <cairo.h>

#include "base/unnamed_file.h"
#include "export/pdf/finish.h"
#include "export/pdf/pdf_a_check.h"
#include "export/pdf/painter.h"
#include "export/pdf/path.h"
#include "export/pdf/picture.h"

namespace pdf {

namespace {

constexpr Ink kGrey{105, 105, 112};
constexpr Ink kDark{24, 24, 27};
constexpr Ink kRuleGrey{205, 205, 210};
// The PDF's own limit on a page side (200 inches).
constexpr float kMaxPageSide = 14400;

// The writer's output going into a scratch file; the first error is kept.
struct FileSink {
    std::FILE* file;
    int error = 0;
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<FileSink*>(closure);
    if (sink->error) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->error = errno ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t discard_bytes(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

struct SurfaceCloser {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextCloser {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

bool page_size_accepted(float w, float h) {
    return std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= kMaxPageSide &&
           h <= kMaxPageSide;
}

// Pixel memory for the writer, released with the surface that uses it.
struct PixelBuffer {
    unsigned char* data = nullptr;
    explicit PixelBuffer(std::size_t size) : data(static_cast<unsigned char*>(std::calloc(size, 1))) {}
    ~PixelBuffer() { std::free(data); }
};
const cairo_user_data_key_t kPixelBufferKey{};

// The picture as a writer surface. A JPEG that goes into the PDF as it is
// is not decoded: the writer embeds its bytes and never reads the pixels
// (the zero-filled memory is not even touched). Otherwise it is decoded now.
// A picture whose bytes cannot be read back from the export's picture file
// is an I/O failure, kept in `failure`; any other picture that cannot be
// drawn is skipped.
Surface picture_surface(const Picture& picture, std::optional<error::Error>* failure) {
    const int width = static_cast<int>(picture.width());
    const int height = static_cast<int>(picture.height());
    std::optional<Pixels> pixels;
    // The JPEG's bytes when they had to be read back from a file; owned by
    // the surface from then on.
    std::unique_ptr<std::vector<std::uint8_t>> jpeg;
    if (picture.jpeg_passthrough() && picture.bytes().empty()) {
        auto read = picture.encoded();
        if (!read) {
            if (failure && !*failure) *failure = read.error();
            return nullptr;
        }
        jpeg = std::make_unique<std::vector<std::uint8_t>>(std::move(*read));
    }
    if (!picture.jpeg_passthrough()) {
        auto decoded = picture.pixels();
        if (!decoded) {
            if (failure && !*failure && decoded.error().kind() == error::Kind::Io) *failure = decoded.error();
            return nullptr;
        }
        pixels = std::move(*decoded);
    }
    const cairo_format_t format =
        pixels && pixels->has_alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride <= 0) return nullptr;
    auto* buffer = new PixelBuffer(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (!buffer->data) {
        delete buffer;
        return nullptr;
    }
    if (pixels) {
        for (int row = 0; row < height; ++row)
            std::memcpy(buffer->data + static_cast<std::size_t>(row) * stride,
                        pixels->data.data() + static_cast<std::size_t>(row) * pixels->stride, pixels->stride);
        pixels.reset();
    }
    Surface image(cairo_image_surface_create_for_data(buffer->data, format, width, height, stride));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(image.get(), &kPixelBufferKey, buffer,
                                    [](void* p) { delete static_cast<PixelBuffer*>(p); }) !=
            CAIRO_STATUS_SUCCESS) {
        delete buffer;
        return nullptr;
    }
    // One embedded image per picture however often it is drawn.
    auto* id = new std::string("quorvance-picture-" + std::to_string(picture.id()));
    cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_UNIQUE_ID,
                                reinterpret_cast<const unsigned char*>(id->data()), id->size(),
                                [](void* p) { delete static_cast<std::string*>(p); }, id);
    if (jpeg) {
        const unsigned char* data = jpeg->data();
        const unsigned long size = jpeg->size();
        if (cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_JPEG, data, size,
                                        [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                        jpeg.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        jpeg.release();
    } else if (picture.jpeg_passthrough()) {
        // A picture in memory outlives the document, so its bytes need no copy.
        cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_JPEG, picture.bytes().data(),
                                    picture.bytes().size(), nullptr, nullptr);
    }
    return image;
}

// Draws the picture with its top-left corner at the origin, scaled to w by
// h. The surface is returned so the caller keeps it until the page is
// written (destroying it earlier would make the writer copy the pixels).
Surface draw_picture(cairo_t* cr, const Picture& picture, float w, float h,
                     std::optional<error::Error>* failure = nullptr) {
    if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) return nullptr;
    Surface image = picture_surface(picture, failure);
    if (!image) return nullptr;
    cairo_save(cr);
    cairo_scale(cr, w / picture.width(), h / picture.height());
    cairo_set_source_surface(cr, image.get(), 0, 0);
    // No smoothing: the viewer shows the pixels as recorded.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_paint(cr);
    cairo_restore(cr);
    return image;
}

void fill_path(cairo_t* cr, const std::optional<Path>& path, Ink ink) {
    if (!path) return;
    cairo_new_path(cr);
    append_path(cr, *path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0);
    cairo_fill(cr);
}

}  // namespace

std::vector<std::pair<std::size_t, std::pair<float, float>>> bubble_extents(const Composition& composition,
                                                                            const Page& page) {
    std::vector<std::pair<std::size_t, std::pair<float, float>>> extents;
    for (const Placement& placement : page) {
        const Row& row = composition.rows[placement.row];
        if (!row.bubble) continue;
        auto it = std::find_if(extents.begin(), extents.end(),
                               [&](const auto& e) { return e.first == *row.bubble; });
        if (it == extents.end())
            extents.push_back({*row.bubble, {placement.top, placement.top + row.height}});
        else
            it->second.second = placement.top + row.height;
    }
    return extents;
}

std::vector<BubbleExtent> bubble_extents(std::span<const PlacedRow> rows) {
    std::vector<BubbleExtent> extents;
    for (const PlacedRow& placed : rows) {
        const Row& row = placed.composition->rows[placed.row];
        if (!row.bubble) continue;
        auto it = std::find_if(extents.begin(), extents.end(), [&](const BubbleExtent& e) {
            return e.composition == placed.composition && e.bubble == *row.bubble;
        });
        if (it == extents.end())
            extents.push_back({placed.composition, *row.bubble, placed.top, placed.top + row.height});
        else
            it->bottom = placed.top + row.height;
    }
    return extents;
}

Result<ScratchFile> ScratchFile::create(const std::filesystem::path& folder) {
    files::Descriptor fd = TRY(files::create_unnamed_file(folder, ".quorvance-scratch"));
    std::FILE* file = ::fdopen(fd.get(), "w+b");
    if (!file) return fail(error::from_errno(errno));
    // The stream owns the descriptor from here.
    fd.release();
    return ScratchFile(file);
}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
    if (this != &other) {
        if (file_) std::fclose(file_);
        file_ = other.file_;
        other.file_ = nullptr;
    }
    return *this;
}

ScratchFile::~ScratchFile() {
    if (file_) std::fclose(file_);
}

Result<void> ScratchFile::read_chunks(const std::function<Result<void>(std::string_view)>& consume) const {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) return fail(error::from_errno(errno));
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
        if (n > 0) TRY_VOID(consume({buffer.data(), n}));
        if (n < buffer.size()) {
            if (std::ferror(file_)) return fail(error::from_errno(errno ? errno : EIO));
            return {};
        }
    }
}

namespace {

// A chrome text laid out as one span, placed so that its first baseline is
// at `baseline`. `align`: 0 starts at x, 1 centres in `width` from x, 2 ends
// at x.
ChromeText chrome_text(Typesetter& typesetter, const std::string& s, float size, Ink ink, bool bold, float width,
                       float x, float baseline, int align) {
    Span span{s, size, ink, bold};
    // Only the first line is drawn: laying out the rest of a long title on
    // every page made an export's time grow with the square of its length.
    ChromeText placed{typesetter.spans(std::span(&span, 1), width, 1), x, baseline};
    if (align == 1) placed.x = x + (width - placed.text.width()) / 2;
    if (align == 2) placed.x = x - placed.text.width();
    return placed;
}

void draw_chrome_text(cairo_t* cr, Painter& painter, const ChromeText& placed) {
    if (placed.text.layout.lines.empty()) return;
    const Line& first = placed.text.layout.lines.front();
    painter.draw_lines(cr, placed.text, {0, 1}, placed.x, placed.baseline - (first.baseline - first.top));
}

// The drawing context's first error, as the export's. A context in error
// ignores every later drawing and every page end without a word, so the
// document would be cut short and still finish: each step is checked.
bool context_failed(cairo_t* cr, std::size_t page, std::optional<error::Error>& failure) {
    const cairo_status_t status = cairo_status(cr);
    if (status == CAIRO_STATUS_SUCCESS) return false;
    if (!failure)
        failure = error::Error::format("PDF: page " + std::to_string(page + 1) +
                                       " could not be drawn: " + cairo_status_to_string(status));
    return true;
}

// Draws page `page` (0-based) unless an earlier step failed; the first
// failure is kept in `failure` and ends the drawing.
void draw_page(cairo_t* cr, Painter& painter, std::span<const PlacedRow> rows, const PageChrome& chrome, float W,
               float H, float M, std::size_t page, std::optional<error::Error>& failure) {
    if (failure) return;
    const float cw = W - 2 * M;
    // Pictures drawn on the page, kept until it is written (destroying them
    // earlier would make the writer copy the pixels).
    std::vector<Surface> page_images;
    auto failed = [&] { return context_failed(cr, page, failure); };

    for (const BubbleExtent& extent : bubble_extents(rows)) {
        if (extent.bubble >= extent.composition->bubbles.size()) continue;
        const Bubble& bubble = extent.composition->bubbles[extent.bubble];
        fill_rounded(cr, bubble.fill, bubble.border, bubble.x, extent.top, bubble.width, extent.bottom - extent.top, 9);
        if (failed()) return;
    }

    for (const PlacedRow& placement : rows) {
        const Composition& composition = *placement.composition;
        const Row& row = composition.rows[placement.row];
        for (const Item& item : row.items) {
            std::visit(
                [&](const auto& it) {
                    using T = std::decay_t<decltype(it)>;
                    const float Y = placement.top + it.y;
                    if constexpr (std::is_same_v<T, Item::Text>) {
                        if (it.text < composition.texts.size())
                            painter.draw_lines(cr, composition.texts[it.text], it.lines, it.x, Y);
                    } else if constexpr (std::is_same_v<T, Item::Image>) {
                        if (it.image < composition.images.size() && composition.images[it.image]) {
                            cairo_save(cr);
                            cairo_translate(cr, it.x, Y);
                            if (Surface image =
                                    draw_picture(cr, *composition.images[it.image], it.width, it.height, &failure))
                                page_images.push_back(std::move(image));
                            cairo_restore(cr);
                        }
                    } else if constexpr (std::is_same_v<T, Item::Fill>) {
                        fill_path(cr, rounded_path(it.x, Y, it.width, it.height, it.radius), it.ink);
                    } else if constexpr (std::is_same_v<T, Item::Outline>) {
                        auto path = rounded_path(it.x, Y, it.width, it.height, it.radius);
                        if (path) {
                            cairo_new_path(cr);
                            append_path(cr, *path);
                            cairo_set_source_rgb(cr, it.ink.r / 255.0, it.ink.g / 255.0, it.ink.b / 255.0);
                            cairo_set_line_width(cr, it.line_width);
                            cairo_set_miter_limit(cr, 10);
                            cairo_stroke(cr);
                        }
                    } else if constexpr (std::is_same_v<T, Item::Rule>) {
                        fill_path(cr, rounded_path(it.x, Y, it.width, 0.6f, 0), kRuleGrey);
                    }
                },
                static_cast<const Item::variant&>(item));
            if (failed()) return;
        }
    }

    // Header and footer, over the rows.
    draw_chrome_text(cr, painter, chrome.heading);
    draw_chrome_text(cr, painter, chrome.detail);
    fill_rounded(cr, kRuleGrey, std::nullopt, M, M + 14, cw, 0.6f, 0);
    fill_rounded(cr, kRuleGrey, std::nullopt, M, H - M - 16, cw, 0.6f, 0);
    draw_chrome_text(cr, painter, chrome.zone_line);
    if (chrome.counter) draw_chrome_text(cr, painter, *chrome.counter);
    if (chrome.label) draw_chrome_text(cr, painter, *chrome.label);
    if (failed()) return;
    cairo_show_page(cr);
    failed();
    page_images.clear();
}

}  // namespace

ChromeLayout::ChromeLayout(const Chrome& chrome, Typesetter& typesetter, float W, float H, float M, std::size_t N)
    : chrome_(chrome), typesetter_(typesetter), width_(W), height_(H), margin_(M), pages_(N) {
    const float cw = W - 2 * M;
    same_.heading = chrome_text(typesetter, chrome.heading, 7.5f, kGrey, false, 0.6f * cw, M, M + 9, 0);
    same_.detail = chrome_text(typesetter, chrome.detail, 7.5f, kGrey, false, 0.38f * cw, W - M, M + 9, 2);
    same_.zone_line = chrome_text(typesetter, chrome.zone_line, 7.5f, kGrey, false, 0.4f * cw, M, H - M, 0);
}

PageChrome ChromeLayout::page(std::size_t p) {
    const float W = width_, H = height_, M = margin_;
    const float cw = W - 2 * M;
    PageChrome page;
    page.heading = same_.heading;
    page.detail = same_.detail;
    page.zone_line = same_.zone_line;
    if (chrome_.page_footer)
        page.counter = chrome_text(typesetter_, "Page " + std::to_string(p + 1) + " of " + std::to_string(pages_),
                                   7.5f, kGrey, false, cw, M, H - M, 1);
    if (chrome_.page_label)
        page.label = chrome_text(typesetter_, chrome_.page_label(p), 9.5f, kDark, true, 0.3f * cw, W - M, H - M, 2);
    return page;
}

Result<ScratchFile> render_pages_with(float W, float H, float M, const PdfInfo& info, const PageSource& pages,
                                      const std::filesystem::path& scratch_folder, const WriterSettings& settings,
                                      const ObjectProgress& finishing) {
    if (!page_size_accepted(W, H)) return fail(error::Error::format("bad page size"));
    ScratchFile raw = TRY(ScratchFile::create(scratch_folder));
    FileSink sink{raw.get()};
    Surface surface(cairo_pdf_surface_create_for_stream(write_to_file, &sink, W, H));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail(error::Error::format(std::string("PDF: ") + cairo_status_to_string(cairo_surface_status(surface.get()))));
    Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    Painter painter;
    std::optional<error::Error> failure;

    std::size_t page = 0;
    Result<void> drawn = pages([&](std::span<const PlacedRow> rows, const PageChrome& chrome) {
        draw_page(cr, painter, rows, chrome, W, H, M, page++, failure);
    });

    context.reset();
    cairo_surface_finish(surface.get());
    const cairo_status_t status = cairo_surface_status(surface.get());
    surface.reset();
    if (!drawn) return fail(drawn.error());
    if (failure) return fail(*failure);
    if (sink.error) return fail(error::from_errno(sink.error));
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(error::Error::format(std::string("PDF: ") + cairo_status_to_string(status)));

    const bool pdf_a = settings.conformance == Conformance::PdfA2b;
    if (pdf_a && painter.missing_glyph())
        return fail(error::Error::format("PDF: " + *painter.missing_glyph()));
    // Finishing and checking pass over the same objects: each is half of
    // the steps when both run.
    const std::uint64_t passes = pdf_a ? 2 : 1;
    auto pass = [&](std::uint64_t index) -> ObjectProgress {
        if (!finishing) return {};
        return [&finishing, index, passes](std::uint64_t done, std::uint64_t total) {
            finishing(index * total + done, passes * total);
        };
    };
    ScratchFile finished = TRY(ScratchFile::create(scratch_folder));
    TRY_VOID(finish_document(raw.get(), finished.get(), info, pdf_a, pass(0)));
    if (pdf_a) {
        if (auto finding = check_pdf_a(finished.get(), pass(1)))
            return fail(error::Error::format("PDF: " + *finding));
    }
    return finished;
}

Result<RenderedFile> render_pages(float W, float H, float M, const PdfInfo& info, const PageSource& pages,
                                  const std::filesystem::path& scratch_folder, const ObjectProgress& finishing) {
    // The conformance configuration cannot fail to build for PDF/A-2b.
    const WriterSettings pdf_a{Conformance::PdfA2b};
    auto first = render_pages_with(W, H, M, info, pages, scratch_folder, pdf_a, finishing);
    if (first) return RenderedFile{std::move(*first), std::nullopt};
    if (first.error().kind() != error::Kind::Format) return fail(first.error());
    std::string issue = first.error().text();
    auto plain = TRY(render_pages_with(W, H, M, info, pages, scratch_folder, WriterSettings{}, finishing));
    return RenderedFile{std::move(plain), std::move(issue)};
}

Result<bool> image_renders(const std::shared_ptr<const Picture>& picture) {
    if (!picture) return false;
    Surface surface(cairo_pdf_surface_create_for_stream(discard_bytes, nullptr, 10, 10));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    Context context(cairo_create(surface.get()));
    std::optional<error::Error> failure;
    Surface drawn = draw_picture(context.get(), *picture, 10, 10, &failure);
    if (failure) return fail(*failure);
    cairo_show_page(context.get());
    const bool drawn_ok = drawn != nullptr && cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
    drawn.reset();
    context.reset();
    cairo_surface_finish(surface.get());
    return drawn_ok && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace pdf
