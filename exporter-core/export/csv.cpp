/*
 * Turns a job's messages into Messages.csv, one record per message under a header. Job::write_csv
 * walks the messages in order through windows loaded a chunk at a time, builds a row from the
 * message, its page and its exhibits, and hands it to CsvWriter, which quotes the fields and
 * gathers records in memory. CsvWriter does not flush when destroyed, so its user must call flush
 * before closing the file, or the tail of the output is lost.
 */
#include "export/csv.h"

#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "export/job.h"
#include "export/message_texts.h"
#include "export/time_format.h"

namespace export_ {

// Without a special character the value goes out unchanged, an empty one as nothing at all.
// Otherwise say "hi" becomes "say ""hi""".
std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// The whole record is buffered before the size is checked, so the buffer may grow past 65536 bytes
// but a flush does not cut a record in two. An error here comes from that flush and may concern
// earlier records too.
Result<void> CsvWriter::write_record(std::span<const std::string> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            buffer_ += ',';
        buffer_ += csv_field(fields[i]);
    }
    buffer_ += '\n';
    if (buffer_.size() >= buffer_limit)
        return flush();
    return {};
}

Result<void> CsvWriter::flush() {
    TRY_VOID(file_.write(buffer_));
    // Reached only when the write succeeded; after a failure the records stay buffered.
    buffer_.clear();
    return {};
}

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string page_header(const Numbering& numbering) {
    if (numbering.is_bates())
        return "Bates Page";
    if (numbering.is_pages())
        return "Page";
    return "PDF Page";
}

// A message without a date gives an empty cell, not a time at the epoch.
std::string utc_text(std::optional<std::int64_t> unix_ms) {
    return unix_ms ? format_time("%Y-%m-%dT%H:%M:%S%.3fZ", in_utc(*unix_ms)) : std::string();
}

std::string attachments_cell(const std::vector<const Exhibit*>& exhibits) {
    std::string cell;
    for (const Exhibit* exhibit : exhibits) {
        if (!cell.empty())
            cell += "; ";
        cell += exhibit->in_backup() ? fmt::format("{} {}", exhibit->label, exhibit->name)
                                     : fmt::format("{} {} (not in backup)", exhibit->label, exhibit->name);
    }
    return cell;
}

std::string reactions_cell(const std::vector<messages::Reaction>& reactions) {
    std::string cell;
    for (const auto& reaction : reactions) {
        if (!cell.empty())
            cell += "; ";
        // is_from_me is tested first, so a sender set on such a reaction is ignored.
        const std::string_view who = reaction.is_from_me ? std::string_view("Me")
                                     : reaction.sender   ? reaction.sender->label()
                                                         : std::string_view("Unknown");
        cell += fmt::format("{} {}", reaction.emoji, who);
    }
    return cell;
}

}  // namespace

Result<void> Job::write_csv(MessageSource& messages, const std::vector<Exhibit>& exhibits,
                            const std::vector<std::uint64_t>& pages,
                            const std::function<void(std::size_t)>& rows_written) const {
    auto file = TRY(OutputFile::create(folder / "Messages.csv"));
    // Goes straight to the file before CsvWriter holds anything, so it precedes the header.
    TRY_VOID(file.write(byte_order_mark));
    CsvWriter csv(file);

    // The titles must keep the order of the cells in row below. The empty second one is filled in
    // from the numbering.
    std::vector<std::string> header = {"No.",         "",         "Date",     "Date (UTC)", "Direction",
                                       "Sender",      "Sender Handle", "Service", "Text",  "Attachments",
                                       "Reactions",   "Reply To", "Edited",   "Unsent",     "Delivered",
                                       "Read",        "Message GUID"};
    header[1] = page_header(options.numbering);
    const std::optional<std::string> exhibit_title =
        options.exhibit ? std::optional(options.exhibit->title()) : std::nullopt;
    if (exhibit_title)
        header.push_back("Exhibit");
    TRY_VOID(csv.write_record(header));

    const MessageLookups lookup = lookups(messages.size(), exhibits);
    static const std::vector<const Exhibit*> no_exhibits;

    std::vector<std::string> row;
    MessageWindow window;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Relies on a new window ending at 0, so that the first pass loads one.
        if (i == window.end()) {
            window = TRY(read_window(messages, i, i + MessagesInSession::kChunkMessages));
            // Without a row for i, window.at(i) would have nothing to give.
            if (window.end() <= i)
                return fail(error::Error(error::Kind::Database, "message row vanished"));
        }
        const messages::Message& m = window.at(i);
        const bool event = m.item_type != 0;
        std::string reply_to;
        if (m.reply_to_guid) {
            const QuotedMessage* found = window.quote(*m.reply_to_guid);
            // position counts from 0 and the "No." column from 1: a quote at position 3 is shown
            // as 4.
            reply_to = found ? std::to_string(found->position + 1) : "(outside export)";
        }
        const auto grouped = lookup.exhibits_of.find(i);
        // An event is "System" even when is_from_me is set, and its text comes from
        // system_description, not m.text. A message past the end of pages is given page 0.
        row = {
            std::to_string(i + 1),
            options.numbering.page_cell(i < pages.size() ? pages[i] : 0),
            iso(m.date_ms),
            utc_text(m.date_ms),
            event ? "System" : m.is_from_me ? "Sent" : "Received",
            sender_label(m),
            m.sender ? m.sender->handle : std::string(),
            m.service.value_or(""),
            event ? system_description(m) : m.text.value_or(""),
            attachments_cell(grouped == lookup.exhibits_of.end() ? no_exhibits : grouped->second),
            reactions_cell(m.reactions),
            std::move(reply_to),
            m.edited ? "yes" : "no",
            m.unsent ? "yes" : "no",
            iso(m.delivered_ms),
            iso(m.read_ms),
            m.guid,
        };
        if (exhibit_title)
            row.push_back(*exhibit_title);
        TRY_VOID(csv.write_record(row));
        // The last row is reported once, even when it is also a multiple of kRowsPerReport; with
        // no messages there is no report. Reported rows may still be in the buffer.
        if (rows_written && ((i + 1) % kRowsPerReport == 0 || i + 1 == messages.size()))
            rows_written(i + 1);
    }
    TRY_VOID(csv.flush());
    return file.close();
}

}  // namespace export_
