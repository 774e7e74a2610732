// The state of one running export, and the writers of its CSV, report and
// checksum file.
//
// The members are defined in seven files by topic, each group below headed
// by its file: job.cpp (times), run.cpp (the run's steps), compose.cpp (the
// document's rows), document.cpp (the layout and the pages), csv.cpp,
// report.cpp and checksums.cpp (the package's other files).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "export/message_source.h"
#include "export/pdf/export_fonts.h"
#include "export/pdf/layout.h"
#include "export/pdf/layout_file.h"
#include "export/pdf/render.h"
#include "export/pdf/typesetter.h"
#include "export/records.h"
#include "export/time_zone.h"
#include "export/utc_offset.h"
#include "store/records.h"

class Session;
struct SourceEvidence;

namespace export_ {

// How one text of the document is set.
struct TextStyle {
    float size = 0;
    pdf::Ink ink;
    bool bold = false;
    bool italic = false;
    bool mono = false;
};

using ProgressCallback = std::function<void(ExportProgress)>;

// One page of "Messages.pdf" laid out and ready to be drawn.
struct PageBundle;

// Built once per export; every step of the run borrows it.
struct Job {
    // Borrowed for the whole run. The CSV, report and checksum writers do
    // not use it.
    Session* session = nullptr;
    const ExportOptions& options;
    messages::Conversation conversation;
    std::filesystem::path folder;  // the export folder made for this run
    TimeZone zone;
    std::chrono::sys_time<std::chrono::milliseconds> now;  // read once from the system clock
    UtcOffset offset;                                      // the zone's offset at `now`
    const ProgressCallback& progress;
    ImagePreviewer* previewer = nullptr;  // optional, borrowed
    const std::atomic<bool>& cancel;      // set by another thread; only read here

    // --- job.cpp ---

    // An optional Unix time in milliseconds as "%Y-%m-%dT%H:%M:%S%.3f%:z" in
    // the export's zone at that instant's offset; "" when absent.
    std::string iso(std::optional<std::int64_t> unix_ms) const;

    // --- run.cpp ---

    // Runs the whole pipeline into `folder`: reads the period's messages,
    // reads, hashes and copies the attachments, writes the PDF, the CSV, the
    // report and SHA256SUMS. Reports its phases and stops with `Cancelled`
    // at the four cancel checks. Checks that the session's copy of the
    // Messages database is still the one opened, also when a step failed,
    // and then gives that change as the reason. Leaves removing `folder` on
    // failure to the caller.
    Result<ExportSummary> run() const;
    // `run` up to SHA256SUMS, without the copy's check and the last report.
    Result<ExportSummary> write_package() const;

    // The writing phase counts units of about the same time each, so that
    // its bar moves evenly and ends full: drawing a page takes about as long
    // as writing a hundred rows of the CSV, and finishing and checking the
    // file (reported in proportion to its objects) about a tenth of the
    // drawing. The PDF's units come first, then the CSV's: one for the last
    // cancel check, which lies between the two and is reported as soon as it
    // has passed, then one for each message laid out (the layout phase's
    // total). The window tells from a report beyond the PDF's units that the
    // export can no longer be cancelled, however few rows the CSV has.
    static constexpr std::uint64_t kUnitsPerPageDrawn = 100;
    static constexpr std::uint64_t kUnitsPerPageFinished = 10;
    static constexpr std::uint64_t kUnitsLastCheck = 1;
    static constexpr std::uint64_t kUnitsPerRow = 1;

    // The (message index, attachment) pairs of the exported messages, in
    // message order and, within a message, in attachment order.
    static Result<std::vector<std::pair<std::size_t, messages::Attachment>>> collect_attachments(
        MessageSource& messages);

    // --- compose.cpp ---

    // An optional Unix time in milliseconds as "Mar 4, 2025 3:07:09 PM EST"
    // in the export's zone; "time unknown" when absent.
    std::string stamp(std::optional<std::int64_t> unix_ms) const;

    // Adds the text as one row per line at `x`; `top` goes above the first
    // line and `bottom` below the last. Every line but the last keeps with
    // the next; the last does when `keep` is set.
    static void lines(pdf::Composition& composition, pdf::Text text, std::optional<std::size_t> bubble, bool keep,
                      float x, float top, float bottom);

    // Adds the string, laid out in one style at the content width, centred,
    // as a single row (split into lines only when taller than a page).
    static void centered(pdf::Typesetter& typesetter, pdf::Composition& composition, std::string_view text,
                         const TextStyle& style, bool keep, float top, float bottom);

    // "Messages.pdf" in pieces, so that it can be laid out a few messages at
    // a time: an empty composition of the export's page size, the cover
    // (with the "no messages" line when there are none), and the rows of one
    // message under its day header, carrying its index. Each piece depends
    // only on the period, the exhibits and the evidence, never on what was
    // composed before it.
    pdf::Composition start_composition() const;
    void compose_cover(pdf::Typesetter& typesetter, pdf::Composition& composition, const PeriodSummary& period,
                       const std::vector<Exhibit>& exhibits, const SourceEvidence& evidence) const;
    // The exhibits of each message, by message index; borrows the exhibits.
    struct MessageLookups {
        std::unordered_map<std::size_t, std::vector<const Exhibit*>> exhibits_of;
    };
    static MessageLookups lookups(std::size_t messages, const std::vector<Exhibit>& exhibits);
    // The rows of the message at `index`, which `window` holds.
    void compose_message(pdf::Typesetter& typesetter, pdf::Composition& composition, const MessageWindow& window,
                         std::size_t index, const MessageLookups& lookup) const;

    // --- document.cpp ---

    // Where the document's rows land: rows are numbered through the
    // document, cover first.
    struct PagePlan {
        std::vector<std::size_t> page_starts;  // the first row of each page; at least one page
        std::vector<float> page_ends;          // the y below each page's last row
        std::vector<std::uint64_t> page_of;    // the first page of each message (0 when it has no row)
        std::size_t rows = 0;
    };
    // The document laid out once: where its rows land, and its pieces (the
    // cover, then one per message) as laid out, kept in a scratch file until
    // they are drawn, with the typesetters whose fonts they use.
    struct LaidOutDocument {
        PagePlan plan;
        std::unique_ptr<pdf::LayoutFile> pieces;
        std::vector<std::unique_ptr<pdf::Typesetter>> typesetters;
    };
    // Lays the cover out with `typesetter` and the messages a batch at a
    // time on two threads, each with a typesetter of its own over `fonts`; places the
    // rows on pages as the batches come back, in order, and writes the
    // pieces to a scratch file in `scratch_folder` (which should be
    // private: it holds the conversation's text). Reports the messages laid
    // out as the `Layout` phase's progress.
    Result<LaidOutDocument> lay_out_document(const pdf::ExportFonts& fonts, pdf::Typesetter& typesetter,
                                             MessageSource& messages,
                                             const PeriodSummary& period, const std::vector<Exhibit>& exhibits,
                                             const SourceEvidence& evidence, const MessageLookups& lookup,
                                             const std::filesystem::path& scratch_folder) const;
    // The document's pages for the PDF writer: a thread reads the pieces
    // back, fills each page with its rows as planned (laying out its header
    // and footer with `typesetter`) and hands it to the drawing thread as
    // soon as it is full. A page that does not fill as planned is an error.
    pdf::PageSource pdf_pages(pdf::Typesetter& typesetter, const pdf::Chrome& chrome,
                              const LaidOutDocument& document) const;
    // Fills the pages in order with the document's pieces and hands each
    // page to `ready` once full, until `ready` declines more.
    Result<void> fill_pages(pdf::Typesetter& typesetter, const pdf::Chrome& chrome, const LaidOutDocument& document,
                            const std::function<bool(PageBundle)>& ready) const;

    // --- csv.cpp ---

    // Writes "Messages.csv": one row per message, with the 0-based index of
    // the first PDF page that holds it (`pages`, one per message).
    // `rows_written`, when given, hears the rows written so far every
    // `kRowsPerReport` rows and after the last one.
    static constexpr std::size_t kRowsPerReport = 64;
    Result<void> write_csv(MessageSource& messages, const std::vector<Exhibit>& exhibits,
                           const std::vector<std::uint64_t>& pages,
                           const std::function<void(std::size_t)>& rows_written = {}) const;

    // --- report.cpp ---

    // Writes "Export Report.txt".
    Result<void> write_report(const PeriodSummary& period, const std::vector<Exhibit>& exhibits,
                              const SourceEvidence& evidence, const ExportSummary& summary) const;

    // --- checksums.cpp ---

    // Writes "SHA256SUMS" in `folder`: the PDF, the CSV, the report and every
    // copied attachment, each hashed from disk. A path with a control
    // character would split or forge a line and is refused.
    static Result<void> write_checksums(const std::filesystem::path& folder, const std::vector<Exhibit>& exhibits);
};

}  // namespace export_
