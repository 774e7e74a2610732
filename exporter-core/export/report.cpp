/*
 * Writes the plain-text report that goes with an export: what was exported, from which backup, and
 * the hashes of the source and output files. Job::write_report fills a ReportText from top to
 * bottom, section by section, then saves the finished text in the export folder in one call. It
 * reads the page count, labels and PDF hash from the summary, so the PDF must be complete before
 * it runs. Optional values either drop their row or are replaced by a fixed phrase.
 */
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "base/version.h"
#include "export/job.h"
#include "export/output_file.h"
#include "export/text.h"
#include "export/time_format.h"
#include "store/evidence.h"

namespace export_ {
namespace {

constexpr std::string_view wal_note =
    "  Note: the backup included a write-ahead log (sms.db-wal). It was merged into a private\n"
    "  working copy before reading so that recent messages are included; the hashes above are of\n"
    "  the files as found in the backup.\n";

// The leading newline sets this block apart from the line above, since raw adds nothing of its
// own.
constexpr std::string_view closing =
    "\nThe source backup was opened read-only and was not modified. Verify the files in this folder with:\n"
    "  shasum -a 256 -c SHA256SUMS\n";

// Builds the report's text. Every value is kept to one line, so that a name
// chosen by a sender can never add or forge a line of the report.
class ReportText {
public:
    // Adds the text unchanged, so callers put names, MIME types and file paths through one_line
    // first.
    void line(std::string_view text) {
        text_ += text;
        text_ += '\n';
    }
    void section(std::string_view name) {
        // The first section gets no blank line because write_report has already put one under the
        // heading.
        if (sections_++ > 0)
            text_ += '\n';
        line(name);
    }
    void row(std::string_view label, std::string_view value) {
        // Labels are padded to 28 columns so the values line up; a longer label is not cut but
        // pushes its value to the right.
        fmt::format_to(std::back_inserter(text_), "  {:<28}{}\n", label, one_line(value));
    }
    void raw(std::string_view text) { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    int sections_ = 0;
};

// The name starts each label, which keeps the rows of sms.db and sms.db-wal apart in the same
// section.
void stored_file_rows(ReportText& report, std::string_view name, const StoredFile& file) {
    report.row(fmt::format("{} backup file", name), file.file_id);
    report.row(fmt::format("{} stored SHA-256", name), file.stored_sha256);
    report.row(fmt::format("{} plaintext SHA-256", name), file.copy_sha256);
    report.row(fmt::format("{} size (bytes)", name), std::to_string(file.copy_size));
}

}  // namespace

Result<void> Job::write_report(const PeriodSummary& period, const std::vector<Exhibit>& exhibits,
                               const SourceEvidence& evidence, const ExportSummary& summary) const {
    ReportText report;
    report.line("QUORVANCE EXPORT REPORT");
    // "QUORVANCE EXPORT REPORT" has 23 characters, so the underline matches it and must change
    // with it.
    report.line(std::string(23, '='));
    report.line("");

    report.section("Conversation");
    report.row("Title", conversation.title);
    for (const auto& participant : conversation.participants)
        report.row("Participant", fmt::format("{} <{}>", participant.label(), participant.handle));
    report.row("Identifier", conversation.identifier);
    report.row("Service", conversation.service);
    if (options.matter)
        report.row("Matter", *options.matter);
    if (options.exhibit) {
        report.row("Exhibit", options.exhibit->title());
        if (options.exhibit->affidavit_of)
            report.row("Exhibit to affidavit of", *options.exhibit->affidavit_of);
    }

    report.section("Scope");
    // An open end of the period is spelled out, so the reader can tell it from a date that was
    // left blank.
    report.row("From (inclusive)", options.from_ms ? iso(options.from_ms) : "beginning of conversation");
    report.row("To (exclusive)", options.to_ms ? iso(options.to_ms) : "end of conversation");
    report.row("Messages exported", std::to_string(period.messages));
    // An empty period has no first or last message, so the two dates are left out.
    if (period.messages > 0) {
        report.row("First message", iso(period.first_date_ms));
        report.row("Last message", iso(period.last_date_ms));
    }
    report.row("Time zone", zone.name());

    report.section("Source");
    const auto& device = evidence.device;
    // A native path need not be UTF-8, so it is converted before it goes into the report.
    report.row("Backup folder", utf8::lossy(evidence.backup_dir.native()));
    report.row("Device name", device.device_name);
    report.row("Model", device.product_type);
    report.row("iOS version", device.ios_version);
    report.row("Serial number", device.serial);
    report.row("UDID", device.udid);
    report.row("Backup date", iso(device.backup_date_ms));
    report.row("Backup encrypted", evidence.encrypted ? "yes" : "no");
    report.row("Manifest.plist SHA-256", evidence.manifest_sha256);
    stored_file_rows(report, "sms.db", evidence.sms.db);
    if (evidence.sms.wal) {
        stored_file_rows(report, "sms.db-wal", *evidence.sms.wal);
        // The note spans three lines, which row would join into one, so it goes in raw.
        report.raw(wal_note);
    }

    report.section("Output");
    report.row("PDF", "Messages.pdf");
    report.row("Pages", std::to_string(summary.pages));
    // Both labels must be present because both are dereferenced below.
    if (summary.number_first && summary.number_last && !options.numbering.is_none())
        report.row(options.numbering.is_bates() ? "Bates range" : "Page numbers",
                   fmt::format("{} \u2013 {}", *summary.number_first, *summary.number_last));
    // When PDF/A-2b was not reached, the row gives the reason in brackets, which stay empty if
    // none was recorded.
    report.row("PDF/A-2b", summary.pdf_a ? std::string("yes")
                                         : fmt::format("no \u2014 standard PDF written ({})",
                                                       summary.pdf_a_issue.value_or("")));
    report.row("PDF SHA-256", summary.pdf_sha256);
    report.row("CSV", "Messages.csv");
    report.row("Attachments included", std::to_string(summary.attachments_included));
    report.row("Attachments not in backup", std::to_string(summary.attachments_missing));

    if (!exhibits.empty()) {
        report.line("");
        report.line("Attachments");
        for (const Exhibit& exhibit : exhibits) {
            // This goes through line, not row, so the sender's file name has to be made one line
            // here.
            report.line(fmt::format("  {}  message #{}  {}", exhibit.label, exhibit.message, one_line(exhibit.name)));
            if (exhibit.mime_type)
                report.line(fmt::format("      type      {}", one_line(*exhibit.mime_type)));
            // in_backup tests sha256, so past this branch the hash can be dereferenced.
            if (!exhibit.in_backup()) {
                report.line("      status    NOT IN BACKUP (the phone did not hold the file; likely iCloud only)");
                continue;
            }
            report.line(fmt::format("      size      {} bytes", exhibit.size.value_or(0)));
            report.line(fmt::format("      SHA-256   {}", *exhibit.sha256));
            // Without a copy in the folder the entry still has its size and hash, and this text
            // says where the hash came from.
            report.line(fmt::format("      file      {}",
                                    exhibit.file ? one_line(*exhibit.file) : "(not copied; hashed from backup)"));
        }
    }

    const std::int64_t now_ms = now.time_since_epoch().count();
    report.raw(fmt::format("\nExported {} with {}\n", format_time("%Y-%m-%d %H:%M:%S %Z (%:z)", at_offset(now_ms, offset)),
                           kProduct));
    if (options.prepared_by)
        report.raw(fmt::format("Prepared by {}\n", one_line(*options.prepared_by)));
    report.raw(closing);

    // A failed write is passed on to the caller as the result.
    return write_text_file(folder / "Export Report.txt", report.text());
}

}  // namespace export_
