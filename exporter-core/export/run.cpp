// The export pipeline: reading, attachments, layout, writing, verifying.
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/removal.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "base/version.h"
#include "export/destination.h"
#include "export/export_job.h"
#include "export/ordered_work.h"
#include "export/output_file.h"
#include "export/package_folder.h"
#include "export/pdf/page_count.h"
#include "export/pdf/picture.h"
#include "export/pdf/render.h"
#include "export/pdf/typesetter.h"
#include "export/time_format.h"
#include "store/file_names.h"
#include "store/session.h"

namespace export_ {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kPreviewPixels = 1400;

// Room kept in a folder name for the " (999)" that a taken name gets, and
// for the "." and ".partial" of the hidden name it is written under.
constexpr std::size_t kSuffixBytes = 6 + 9;
// The longest exhibit title kept in a folder name; the conversation's title
// gets the rest.
constexpr std::size_t kMaxExhibitTitleBytes = 120;

// The attachments are read, hashed and their pictures decoded and shrunk on
// one thread per core the process may use, at most this many: beyond it
// the backup's disk, not the cores, sets the pace.
constexpr std::size_t kAttachmentThreads = 4;
// Attachments handled ahead of the one the export takes next. Each waits
// as an exhibit whose picture already went into the picture file, so
// memory does not grow with the number of attachments.
constexpr std::size_t kAttachmentsAhead = 16;

Result<void> cancel_check(const std::atomic<bool>& cancel) {
    if (cancel.load(std::memory_order_relaxed))
        return fail(error::Error::cancelled());
    return {};
}

// The error an export gives for `failure`. The passes of an export read the
// session's copy of the Messages database again and again; one that meets
// a copy changed since it was opened fails part-way with whatever it met (a
// row gone, a malformed page, pages that no longer fill as planned). Only
// the copy's hash tells, and then the change is the reason to give.
error::Error reason_for(const Session& session, error::Error failure) {
    if (failure.kind() == error::Kind::Cancelled)
        return failure;
    if (Result<void> copy = session.verify_messages_copy(); !copy)
        return copy.error();
    return failure;
}

using files::remove_quietly;

Result<void> create_folders(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return fail(error::from_error_code(ec));
    return {};
}

// What reading one attachment gave.
struct StoredContent {
    std::uint64_t size = 0;
    std::string sha256;
    // The content, when it was asked for and not larger than the cap.
    std::optional<std::vector<std::uint8_t>> bytes;
};

// Streams the attachment from the backup through the hash and, when a
// destination is given, into that file; never holds more than one chunk,
// except a picture under the cap that is also kept for decoding. Nothing
// when the backup lacks the file.
Result<std::optional<StoredContent>> store_attachment(const Session& session, const messages::Attachment& attachment,
                                                      const std::optional<fs::path>& destination, bool keep_bytes) {
    Sha256 hash;
    StoredContent content;
    if (keep_bytes)
        content.bytes.emplace();
    std::optional<OutputFile> out;
    bool started = false;

    auto open_destination = [&]() -> Result<void> {
        if (destination && !out) {
            TRY_VOID(create_folders(destination->parent_path()));
            out.emplace(TRY(OutputFile::create(*destination)));
        }
        return {};
    };

    Result<void> read = session.read_attachment_chunks(attachment, [&](ByteView chunk) -> Result<void> {
        started = true;
        TRY_VOID(open_destination());
        hash.update(chunk);
        content.size += chunk.size();
        if (content.bytes) {
            if (content.size > kPictureMemoryCap)
                content.bytes.reset();
            else
                content.bytes->insert(content.bytes->end(), chunk.begin(), chunk.end());
        }
        if (out)
            TRY_VOID(out->write({reinterpret_cast<const char*>(chunk.data()), chunk.size()}));
        return {};
    });
    if (!read) {
        if (read.error().kind() != error::Kind::NotFound || (started && out))
            return fail(read.error());
        return std::optional<StoredContent>{};
    }
    TRY_VOID(open_destination());  // an empty file still gets its copy
    if (out)
        TRY_VOID(out->close());
    content.sha256 = to_hex(hash.finish());
    return std::optional<StoredContent>{std::move(content)};
}

// The picture shown for an attachment: the previewer's JPEG when it gives
// a sound one, else the attachment's own content when it decodes. A picture
// of many pixels is decoded (to prove it sound) only while no other such
// picture of the export is. Whether the writer can embed it is tried later,
// by writer_accepts.
std::shared_ptr<const pdf::Picture> picture_for(ImagePreviewer* previewer, const std::optional<fs::path>& file,
                                                const std::optional<std::vector<std::uint8_t>>& bytes,
                                                pdf::LargeDecodeGate& gate) {
    if (previewer && file) {
        if (auto jpeg = previewer->preview_jpeg(*file, kPreviewPixels)) {
            const auto large = gate.enter(pdf::declared_pixels(*jpeg));
            if (auto decoded = pdf::Picture::decode_as(pdf::Picture::Format::Jpeg, *jpeg))
                return std::move(*decoded);
        }
    }
    if (bytes) {
        const auto large = gate.enter(pdf::declared_pixels(*bytes));
        if (auto decoded = pdf::Picture::decode(*bytes))
            return std::move(*decoded);
    }
    return nullptr;
}

// Whether the PDF writer can embed the picture, tried on the export's own
// thread, one picture after another, and a picture of many pixels only
// while no other such picture is decoded. The trial draws the picture on a
// buffer of its full size, which the heap of the thread that drew it keeps
// for the next picture (keep_picture_buffers_in_heap): tried on every
// attachment thread, each of those heaps would hold a picture's worth of
// pixels for the rest of the export, where the thread that later draws the
// pages reuses this one's.
Result<bool> writer_accepts(const std::shared_ptr<const pdf::Picture>& picture, pdf::LargeDecodeGate& gate) {
    const auto large = gate.enter(std::uint64_t{picture->width()} * picture->height());
    return pdf::image_renders(picture);
}

// The number of cores this process may run on.
std::size_t usable_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The picture file of an export, made when its first picture is kept.
class SharedPictureFile {
public:
    explicit SharedPictureFile(fs::path folder) : folder_(std::move(folder)) {}
    Result<std::shared_ptr<pdf::PictureFile>> get() {
        std::lock_guard lock(mutex_);
        if (!file_)
            file_ = TRY(pdf::PictureFile::create(folder_));
        return file_;
    }

private:
    const fs::path folder_;
    std::mutex mutex_;
    std::shared_ptr<pdf::PictureFile> file_;
};

// An export decodes and draws pictures of a few megabytes each, one after
// another. Left to itself, the allocator can hand such a buffer's memory
// back to the system as soon as it is freed and fault it in again for the
// next picture, which doubled the time of exports with thousands of
// pictures. Buffers up to 16 MB come from the heap, and up to 32 MB of free
// heap is kept for the next. It holds for the whole process, and setting it
// again changes nothing.
void keep_picture_buffers_in_heap() {
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

// The exhibit of the export's k-th attachment (0-based), which the message
// at `index` carries: its content read from the backup, hashed and copied
// (or handed to the previewer from `preview_folder`), and its picture, if
// it has one that decodes, kept in the picture file (not yet tried with the
// writer). Safe on several threads at once for different attachments.
Result<Exhibit> attachment_exhibit(const Job& job, std::size_t k, std::size_t index,
                                   const messages::Attachment& attachment, const fs::path& preview_folder,
                                   SharedPictureFile& picture_file, pdf::LargeDecodeGate& large_decodes) {
    TRY_VOID(cancel_check(job.cancel));
    Exhibit exhibit;
    exhibit.label = Exhibit::label_for(k + 1);
    exhibit.name = session::attachment_name(attachment);
    exhibit.mime_type = attachment.mime_type;
    exhibit.message = index + 1;

    const std::string file_name = attachment_file_name(exhibit.label, exhibit.name);
    const bool picture = is_picture(attachment.mime_type, exhibit.name);
    std::optional<fs::path> destination;
    if (job.options.copy_attachments)
        destination = job.folder / "Attachments" / file_name;
    else if (picture && job.previewer)
        destination = preview_folder / file_name;

    std::optional<StoredContent> content = TRY(store_attachment(*job.session, attachment, destination, picture));
    if (content) {
        exhibit.size = content->size;
        exhibit.sha256 = std::move(content->sha256);
        if (job.options.copy_attachments)
            exhibit.file = "Attachments/" + file_name;
        if (picture)
            exhibit.image = picture_for(job.previewer, destination, content->bytes, large_decodes);
        if (exhibit.image)
            exhibit.image = TRY(pdf::Picture::kept_in(*exhibit.image, TRY(picture_file.get())));
        if (destination && !job.options.copy_attachments)
            remove_quietly(*destination);
    }
    return exhibit;
}

// The attachments phase: the exhibit of every attachment of the exported
// messages, in order, each picture already tried with the writer.
Result<std::vector<Exhibit>> read_exhibits(const Job& job, MessageSource& messages, SharedPictureFile& picture_file,
                                           pdf::LargeDecodeGate& large_decodes) {
    const auto pairs = TRY(Job::collect_attachments(messages));
    const std::size_t n = pairs.size();
    std::vector<Exhibit> exhibits;
    exhibits.reserve(n);
    // Pictures that are not copied are handed to the previewer from the
    // session's private work folder, never from the destination.
    const fs::path preview_folder = job.session->work_dir() / "export-preview";
    remove_quietly(preview_folder);
    files::RemoveUnlessKept remove_previews(preview_folder);
    {
        // Each attachment is handled on one of a few threads, and the
        // exhibits are taken in order: the labels, the package and the
        // progress reports are as if they were handled one by one. Should
        // the export end early, the work waits for the attachments under
        // way before anything they use goes.
        OrderedWork<Result<Exhibit>> work(
            n,
            [&](std::size_t k) {
                return attachment_exhibit(job, k, pairs[k].first, pairs[k].second, preview_folder, picture_file,
                                          large_decodes);
            },
            std::min(usable_cores(), kAttachmentThreads), kAttachmentsAhead);
        for (std::size_t k = 0; k < n; ++k) {
            TRY_VOID(cancel_check(job.cancel));
            job.progress({k, n, ExportPhase::Attachments});
            Exhibit exhibit = TRY(work.next());
            if (exhibit.image && !TRY(writer_accepts(exhibit.image, large_decodes)))
                exhibit.image = nullptr;
            exhibits.push_back(std::move(exhibit));
        }
    }
    remove_previews.keep();
    remove_quietly(preview_folder);
    job.progress({n, n, ExportPhase::Attachments});
    return exhibits;
}

// The writing phase's progress, in units of about the same time each
// (Job::kUnitsPer...): the PDF's pages drawn, then finished; then the CSV's
// share: one unit for the last cancel check passed, reported the moment it
// is, and its rows. Whoever follows the reports can tell from them when the
// export can no longer be cancelled, whatever the number of rows. A second
// attempt at the PDF (an ordinary one after PDF/A failed) does the PDF's
// steps again; the count only moves forward.
class WritingProgress {
public:
    WritingProgress(const ProgressCallback& progress, std::size_t pages, std::size_t rows)
        : progress_(progress), drawing_units_(Job::kUnitsPerPageDrawn * pages),
          pdf_units_(drawing_units_ + Job::kUnitsPerPageFinished * pages),
          total_(pdf_units_ + Job::kUnitsLastCheck + Job::kUnitsPerRow * rows) {
        progress_({0, total_, ExportPhase::Writing});
    }

    void pages_drawn(std::uint64_t drawn) { to(Job::kUnitsPerPageDrawn * drawn); }
    // `done` of the PDF's `total` objects finished and checked.
    void objects_finished(std::uint64_t done, std::uint64_t total) {
        to(drawing_units_ + (total == 0 ? 0 : done * (pdf_units_ - drawing_units_) / total));
    }
    void pdf_written() { to(pdf_units_); }
    void last_check_passed() { to(pdf_units_ + Job::kUnitsLastCheck); }
    void csv_rows(std::size_t rows) { to(pdf_units_ + Job::kUnitsLastCheck + Job::kUnitsPerRow * rows); }

private:
    void to(std::uint64_t done) {
        if (done <= written_)
            return;
        written_ = done;
        progress_({done, total_, ExportPhase::Writing});
    }

    const ProgressCallback& progress_;
    const std::uint64_t drawing_units_;
    const std::uint64_t pdf_units_;
    const std::uint64_t total_;
    std::uint64_t written_ = 0;
};

// What every page of the PDF carries above and below its rows.
pdf::Chrome document_chrome(const Job& job, const std::optional<std::string>& exhibit_title) {
    pdf::Chrome chrome;
    chrome.heading = fmt::format("Messages with {}", job.conversation.title);
    if (exhibit_title)
        chrome.detail = *exhibit_title;
    if (job.options.matter)
        chrome.detail += (chrome.detail.empty() ? "" : " \u00B7 ") + *job.options.matter;
    chrome.zone_line = fmt::format("Times in {}", job.zone.name());
    if (!job.options.numbering.is_none())
        chrome.page_label = [numbering = job.options.numbering](std::size_t index) {
            return numbering.label(index).value_or("");
        };
    chrome.page_footer = !job.options.numbering.is_pages();
    return chrome;
}

// The PDF's document information.
pdf::PdfInfo document_info(const Job& job, const std::optional<std::string>& exhibit_title) {
    pdf::PdfInfo info;
    info.title = exhibit_title ? fmt::format("{} \u2014 Messages with {}", *exhibit_title, job.conversation.title)
                               : fmt::format("Messages with {}", job.conversation.title);
    info.creator = kProduct;
    info.author = job.options.prepared_by;
    info.created = std::chrono::floor<std::chrono::seconds>(job.now);
    info.offset = job.offset.seconds;
    return info;
}

// Draws the laid-out document into `pdf_path` and checks that the file holds
// the planned pages. Gives why the file is not PDF/A, when it is not.
Result<std::optional<std::string>> write_pdf(const Job& job, pdf::Typesetter& typesetter,
                                             const Job::LaidOutDocument& document,
                                             const std::optional<std::string>& exhibit_title,
                                             const fs::path& pdf_path, WritingProgress& writing) {
    const std::size_t pages = document.plan.page_starts.size();
    const pdf::Chrome chrome = document_chrome(job, exhibit_title);
    const pdf::PdfInfo info = document_info(job, exhibit_title);
    const pdf::Composition page = job.start_composition();
    std::optional<std::string> pdf_a_issue;
    {
        const pdf::PageSource laid_out = job.pdf_pages(typesetter, chrome, document);
        const pdf::PageSource counted = [&](const pdf::DrawPage& draw) {
            std::uint64_t drawn = 0;
            return laid_out([&](std::span<const pdf::PlacedRow> rows, const pdf::PageChrome& page_chrome) {
                draw(rows, page_chrome);
                writing.pages_drawn(++drawn);
            });
        };
        const pdf::ObjectProgress finishing = [&](std::uint64_t done, std::uint64_t total) {
            writing.objects_finished(done, total);
        };
        // The writer's scratch files hold the conversation's text: they go
        // into the session's private work folder.
        pdf::RenderedFile rendered = TRY(pdf::render_pages(page.width, page.height, page.margin, info, counted,
                                                           job.session->work_dir(), finishing));
        OutputFile out = TRY(OutputFile::create(pdf_path));
        TRY_VOID(rendered.file.read_chunks([&](std::string_view chunk) { return out.write(chunk); }));
        TRY_VOID(out.close());
        pdf_a_issue = std::move(rendered.pdf_a_issue);
    }
    // The package claims the planned pages only once the file holds them.
    const std::uint64_t written_pages = TRY(pdf::count_pages(pdf_path));
    if (written_pages != pages)
        return fail(error::Error::format(
            fmt::format("PDF: the file holds {} of the {} pages planned", written_pages, pages)));
    writing.pdf_written();
    return pdf_a_issue;
}

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

}  // namespace

std::string export_folder_name(std::string_view title, std::string_view local_date,
                               const std::optional<std::string>& exhibit_title) {
    std::size_t budget = session::max_file_name_bytes - kSuffixBytes - local_date.size() - 1;
    std::string front;
    if (exhibit_title) {
        front = std::string(utf8::truncate(session::sanitize(*exhibit_title), kMaxExhibitTitleBytes));
        budget -= front.size() + 3;
    }
    std::string name(utf8::truncate(session::sanitize(title), budget));
    name = fmt::format("{} {}", name, local_date);
    return exhibit_title ? fmt::format("{} - {}", front, name) : name;
}

std::string attachment_file_name(std::string_view label, std::string_view name) {
    return fmt::format("{} {}", label, session::sanitize(name, session::max_file_name_bytes - label.size() - 1));
}

bool is_picture(const std::optional<std::string>& mime_type, std::string_view name) {
    if (mime_type && mime_type->starts_with("image/"))
        return true;
    const std::size_t dot = name.rfind('.');
    const std::string extension = lower_ascii(dot == std::string_view::npos ? name : name.substr(dot + 1));
    for (std::string_view known : {"jpeg", "jpg", "png", "gif", "heic", "heif", "webp", "tiff", "tif"})
        if (extension == known)
            return true;
    return false;
}

Result<std::vector<std::pair<std::size_t, messages::Attachment>>> Job::collect_attachments(MessageSource& messages) {
    std::vector<std::pair<std::size_t, messages::Attachment>> pairs;
    for (std::size_t begin = 0; begin < messages.size(); begin += MessagesInSession::kChunkMessages) {
        const std::vector<messages::Message> part =
            TRY(messages.part(begin, begin + MessagesInSession::kChunkMessages));
        for (std::size_t i = 0; i < part.size(); ++i)
            for (const messages::Attachment& attachment : part[i].attachments)
                pairs.emplace_back(begin + i, attachment);
    }
    return pairs;
}

Result<ExportSummary> Job::run() const {
    Result<ExportSummary> summary = write_package();
    if (!summary)
        return fail(reason_for(*session, std::move(summary.error())));
    // The PDF and the CSV hold the same messages only if the copy never
    // changed, and only then is it the database that the report names.
    TRY_VOID(session->verify_messages_copy());
    progress({1, 1, ExportPhase::Verifying});
    return summary;
}

Result<ExportSummary> Job::write_package() const {
    // Reading.
    // The messages are read a part at a time by each pass that needs them,
    // never held whole.
    progress({0, 1, ExportPhase::Reading});
    // Before anything is read: without its faces the PDF would show boxes.
    const pdf::ExportFonts fonts = TRY(pdf::ExportFonts::locate());
    const std::unique_ptr<MessagesInSession> messages =
        TRY(MessagesInSession::open(*session, conversation.id, options.from_ms, options.to_ms));
    const PeriodSummary period = TRY(PeriodSummary::of(*messages));
    const SourceEvidence evidence = TRY(session->source_evidence());
    TRY_VOID(cancel_check(cancel));

    // Attachments. The pictures' bytes wait on disk, in the private work
    // folder, for the pages that show them.
    SharedPictureFile picture_file(session->work_dir());
    pdf::LargeDecodeGate large_decodes;
    const std::vector<Exhibit> exhibits = TRY(read_exhibits(*this, *messages, picture_file, large_decodes));

    // Layout: the messages laid out, of all of them.
    progress({0, messages->size(), ExportPhase::Layout});
    pdf::Typesetter typesetter = TRY(fonts.typesetter());
    const MessageLookups lookup = lookups(messages->size(), exhibits);
    // The laid-out pieces wait in the session's private work folder: they
    // hold the conversation's text.
    const LaidOutDocument document =
        TRY(lay_out_document(fonts, typesetter, *messages, period, exhibits, evidence, lookup, session->work_dir()));
    const std::size_t pages = document.plan.page_starts.size();
    TRY_VOID(cancel_check(cancel));

    // Writing.
    WritingProgress writing(progress, pages, messages->size());
    const std::optional<std::string> exhibit_title =
        options.exhibit ? std::optional<std::string>(options.exhibit->title()) : std::nullopt;
    const fs::path pdf_path = folder / "Messages.pdf";
    const std::optional<std::string> pdf_a_issue =
        TRY(write_pdf(*this, typesetter, document, exhibit_title, pdf_path, writing));
    TRY_VOID(cancel_check(cancel));
    writing.last_check_passed();
    TRY_VOID(write_csv(*messages, exhibits, document.plan.page_of, [&](std::size_t rows) { writing.csv_rows(rows); }));

    // Verifying.
    progress({0, 1, ExportPhase::Verifying});
    ExportSummary summary;
    summary.folder = folder;
    summary.pdf_path = pdf_path;
    summary.pdf_sha256 = TRY(session::sha256_file(pdf_path));
    summary.pages = static_cast<std::uint32_t>(pages);
    summary.messages = static_cast<std::uint32_t>(period.messages);
    for (const Exhibit& exhibit : exhibits)
        ++(exhibit.in_backup() ? summary.attachments_included : summary.attachments_missing);
    summary.number_first = options.numbering.label(0);
    summary.number_last = options.numbering.label(pages == 0 ? 0 : pages - 1);
    summary.exhibit = exhibit_title;
    summary.pdf_a = !pdf_a_issue;
    summary.pdf_a_issue = pdf_a_issue;
    TRY_VOID(write_report(period, exhibits, evidence, summary));
    TRY_VOID(write_checksums(folder, exhibits));
    return summary;
}

Result<ExportSummary> export_(Session& session, const ExportOptions& options, const fs::path& destination,
                              ImagePreviewer* previewer, const ProgressCallback& progress,
                              const std::atomic<bool>& cancel) {
    keep_picture_buffers_in_heap();
    TimeZone zone = TRY(TimeZone::locate(options.time_zone));
    Result<std::vector<messages::Conversation>> listed = session.conversations();
    if (!listed)
        return fail(reason_for(session, std::move(listed.error())));
    std::vector<messages::Conversation> conversations = std::move(*listed);
    auto found = std::find_if(conversations.begin(), conversations.end(),
                              [&](const messages::Conversation& c) { return c.id == options.conversation_id; });
    if (found == conversations.end())
        return fail(error::Error::not_found("conversation"));
    messages::Conversation conversation = std::move(*found);

    const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const std::int64_t now_ms = now.time_since_epoch().count();
    UtcOffset offset = zone.offset_at(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());

    if (const auto* pages = std::get_if<Numbering::Pages>(&options.numbering.scheme); pages && pages->start == 0)
        return fail(error::Error::format("page numbers start at 1"));
    std::optional<std::string> exhibit_title;
    if (options.exhibit) {
        if (options.exhibit->designation().empty())
            return fail(error::Error::format("the exhibit needs a label, such as A or 12"));
        exhibit_title = options.exhibit->title();
    }

    const std::string local_date = format_time("%Y-%m-%d", at_offset(now_ms, offset));
    const std::string name = export_folder_name(conversation.title, local_date, exhibit_title);

    const files::Descriptor work_root = TRY(open_folder(session.work_dir().parent_path()));
    PackageFolder package =
        TRY(PackageFolder::create(destination, name, {.backup = session.backup().folder(), .work_root = work_root.get()}));
    const Job job{.session = &session,
                  .options = options,
                  .conversation = std::move(conversation),
                  .folder = package.partial(),
                  .zone = std::move(zone),
                  .now = now,
                  .offset = std::move(offset),
                  .progress = progress,
                  .previewer = previewer,
                  .cancel = cancel};
    ExportSummary summary = TRY(job.run());
    summary.folder = TRY(package.finish());
    summary.pdf_path = summary.folder / summary.pdf_path.filename();
    return summary;
}

}  // namespace export_
