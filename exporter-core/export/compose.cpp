/*
 * Lays out the cover and the messages as a pdf::Composition: a list of rows with heights, whose
 * items refer to shared texts, images and bubbles by index. An item's x is measured on the page,
 * its y within its row. Nothing here assigns page numbers; rows only state that they stay with the
 * next one or start a new page. start_composition sets the page size, compose_cover adds the front
 * matter, and compose_message adds one message at a time, using the exhibits that lookups has
 * grouped.
 */
#include "export/compose.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/version.h"
#include "export/message_texts.h"
#include "export/pdf/typesetter.h"
#include "export/text.h"
#include "export/time_format.h"
#include "store/session.h"

namespace export_ {

namespace {

// Some positions use this constant and others composition.margin; start_composition sets them
// equal, and they must stay so for the columns to line up.
constexpr float kMargin = 50;
// Gives times such as "Mar 5, 2024 2:07:09 PM EST", with no padding on day or hour.
constexpr std::string_view kStampPattern = "%b %-d, %Y %-I:%M:%S %p %Z";

namespace style {
constexpr TextStyle stamp_heading{13, ink::stamp_red, true};
constexpr TextStyle jurat{8.5f, ink::dark};
constexpr TextStyle commissioner{8, ink::grey, false, true};
constexpr TextStyle title{18, ink::dark, true};
constexpr TextStyle subtitle{10.5f, ink::grey};
constexpr TextStyle fact_label{8.5f, ink::grey, true};
constexpr TextStyle fact_value{9.5f, ink::dark};
constexpr TextStyle fact_value_mono{8.5f, ink::dark, false, false, true};
constexpr TextStyle disclaimer{8.5f, ink::grey};
constexpr TextStyle day_header{9, ink::grey, true};
constexpr TextStyle event{8.5f, ink::grey, false, true};
constexpr TextStyle header_number{7.5f, ink::grey};
constexpr TextStyle header_sender{8.5f, ink::dark, true};
constexpr TextStyle header_time{8, ink::grey};
constexpr TextStyle unsent{9.5f, ink::grey, false, true};
constexpr TextStyle reply_quote{8, ink::grey, false, true};
constexpr TextStyle message_text{10.5f, ink::dark};
constexpr TextStyle caption{7.5f, ink::grey};
constexpr TextStyle chip_icon{9, ink::dark};
constexpr TextStyle chip_text{8.5f, ink::dark};
constexpr TextStyle marks{8.5f, ink::grey};
constexpr TextStyle no_messages{10, ink::grey, false, true};
}  // namespace style

// Has no full stop of its own, because compose_cover appends one of the two endings below.
constexpr std::string_view kDisclaimer =
    "Messages are reproduced in the order and with the content recorded on the device, including reactions, "
    "edit and unsend markers. Images shown in this document are reduced-size reproductions; the original files "
    "and their SHA-256 hashes are listed in the accompanying Export Report";
// Only a package with copies has an Attachments folder; the cover states
// nothing the package does not hold.
constexpr std::string_view kDisclaimerEndWithCopies = " and provided in the Attachments folder.";
constexpr std::string_view kDisclaimerEndWithoutCopies = ".";

pdf::Span span_of(std::string_view text, const TextStyle& style) {
    return pdf::Span{text, style.size, style.ink, style.bold, style.italic, style.mono};
}

// Sets a text in a single style, wrapped to `width`. Lines that mix styles pass several spans to
// the typesetter directly.
pdf::Text set(pdf::Typesetter& typesetter, std::string_view text, const TextStyle& style, float width) {
    const pdf::Span span = span_of(text, style);
    return typesetter.spans({&span, 1}, width);
}

float content_width(const pdf::Composition& composition) { return composition.width - 2 * composition.margin; }

std::size_t add_text(pdf::Composition& composition, pdf::Text text) {
    composition.texts.push_back(std::move(text));
    return composition.texts.size() - 1;
}

// The range is half-open, so {0, line_count} covers the whole text.
pdf::Item all_lines(float x, float y, std::size_t text, const pdf::Composition& composition) {
    return pdf::Item::Text{x, y, text, {0, composition.texts[text].line_count()}};
}

float line_height(const pdf::Line& line) { return line.bottom - line.top; }

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// Replaces a fact that is empty or only white space; any other is returned as it is, untrimmed.
std::string or_default(const std::string& fact, std::string_view fallback) {
    return is_blank(fact) ? std::string(fallback) : fact;
}

struct Fact {
    std::string label;
    std::string value;
    bool mono = false;
};

using LocalDate = std::tuple<std::int64_t, int, int>;

}  // namespace

// Units step at 1024 and 1048576 bytes: 1023 gives "1023 bytes", 1536 gives "2 KB" and 1572864
// gives "1.5 MB". There is no larger unit, so 3 GiB reads "3072.0 MB".
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024)
        return fmt::format("{} bytes", bytes);
    if (bytes < 1024 * 1024)
        return fmt::format("{:.0f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

// The service matters only for the exporter's own messages: a missing one is coloured as iMessage,
// and any name other than that, such as "SMS", gets the other colour.
pdf::Ink bubble_fill(const messages::Message& message) {
    if (!message.is_from_me)
        return ink::other_party;
    if (!message.service)
        return ink::own_imessage;
    const std::string& service = *message.service;
    constexpr std::string_view imessage = "imessage";
    // The lengths are compared first because std::equal reads as many characters from the second
    // range as the first one has. Only `a` is lowered, by ASCII rules, since the constant is
    // already lower case; "iMessage" therefore matches.
    const bool is_imessage =
        service.size() == imessage.size() && std::equal(service.begin(), service.end(), imessage.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
    return is_imessage ? ink::own_imessage : ink::own_other_service;
}

std::pair<std::string_view, bool> leading_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        ++pos;  // past the lead byte, then past its continuation bytes
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
    }
    return {text.substr(0, pos), pos < text.size()};
}

float page_band_height(const pdf::Composition& composition) {
    // Rows run from margin + 26 to height - margin - 30.
    return composition.height - 2 * composition.margin - 56;
}

std::string Job::stamp(std::optional<std::int64_t> unix_ms) const {
    // Undated messages are valid input, so they get a wording instead of a time.
    if (!unix_ms)
        return "time unknown";
    return format_time(kStampPattern, in_zone(*unix_ms, zone));
}

// Turns each line of the text into a row of its own, so a long text can continue on another page.
// `top` is added to the first row only and `bottom` to the last only. `keep` ties the last row to
// whatever is added next. A text without lines adds no rows.
void Job::lines(pdf::Composition& composition, pdf::Text text, std::optional<std::size_t> bubble, bool keep, float x,
                float top, float bottom) {
    // The text is stored before the reference to its lines is taken; the loop then adds rows but
    // no texts, so that reference stays valid.
    const std::size_t index = add_text(composition, std::move(text));
    const std::vector<pdf::Line>& lines = composition.texts[index].layout.lines;
    const std::size_t n = lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        pdf::Row row;
        row.bubble = bubble;
        // The first line is moved down by `top` and its row is made taller by the same amount;
        // later lines start at the top of their rows.
        row.items.push_back(pdf::Item::Text{x, i == 0 ? top : 0.0f, index, {i, i + 1}});
        row.height = line_height(lines[i]) + (i == 0 ? top : 0.0f) + (i == n - 1 ? bottom : 0.0f);
        row.keep_with_next = i + 1 < n || keep;
        composition.rows.push_back(std::move(row));
    }
}

void Job::centered(pdf::Typesetter& typesetter, pdf::Composition& composition, std::string_view text,
                   const TextStyle& style, bool keep, float top, float bottom) {
    const float cw = content_width(composition);
    pdf::Text laid = set(typesetter, text, style, cw);
    const float height = laid.height();
    // Centres the block as a whole. With a content width of 512 and a text 200 wide, x is 50 + 156
    // = 206; the maximum keeps an overwide text from starting left of the margin.
    const float x = composition.margin + std::max(cw - laid.width(), 0.0f) / 2;
    // A block taller than a page would run off it as one row; its lines
    // flow over the pages instead.
    if (top + height + bottom > page_band_height(composition) && laid.line_count() > 1) {
        lines(composition, std::move(laid), std::nullopt, keep, x, top, bottom);
        return;
    }
    // The usual case: the whole block is one row, which cannot be split between pages.
    const std::size_t index = add_text(composition, std::move(laid));
    pdf::Row row;
    row.items.push_back(all_lines(x, top, index, composition));
    row.height = top + height + bottom;
    row.keep_with_next = keep;
    composition.rows.push_back(std::move(row));
}

namespace {

// The cover's fact rows: a rule, the label and the value side by side.
void add_fact(pdf::Typesetter& typesetter, pdf::Composition& composition, const Fact& fact) {
    const float cw = content_width(composition);
    pdf::Text label = set(typesetter, fact.label, style::fact_label, 112);
    // The value starts at 170, which is 120 right of the margin, so a width of cw - 120 ends it
    // exactly at the right margin.
    pdf::Text value = set(typesetter, fact.value, fact.mono ? style::fact_value_mono : style::fact_value, cw - 120);
    const float label_height = label.height();
    const float value_height = value.height();
    // The 9 is 5 above the text and 4 below; the split form further down adds the same two parts
    // to its first and last rows.
    const float height = std::max(label_height, value_height) + 9;
    const std::size_t value_lines = value.line_count();
    // Both texts are stored before any reference to their lines is taken, because adding the
    // second may move the first in memory.
    const std::size_t label_index = add_text(composition, std::move(label));
    const std::size_t value_index = add_text(composition, std::move(value));

    // A value of a single line stays one row whatever its height, as there is nothing to split.
    if (height <= page_band_height(composition) || value_lines < 2) {
        pdf::Row row;
        row.items.push_back(pdf::Item::Rule{kMargin, cw, 0});
        row.items.push_back(all_lines(kMargin, 5, label_index, composition));
        row.items.push_back(all_lines(170, 5, value_index, composition));
        row.height = height;
        composition.rows.push_back(std::move(row));
        return;
    }

    // Taller than a page (the participants of a large group): one row per
    // line of the value, tied together, so pagination flows them over pages.
    const std::vector<pdf::Line>& lines = composition.texts[value_index].layout.lines;
    for (std::size_t i = 0; i < value_lines; ++i) {
        pdf::Row row;
        if (i == 0) {
            row.items.push_back(pdf::Item::Rule{kMargin, cw, 0});
            row.items.push_back(all_lines(kMargin, 5, label_index, composition));
            row.items.push_back(pdf::Item::Text{170, 5, value_index, {0, 1}});
            // The label stands in the first row only, so that row must be tall enough for it even
            // when the value's first line is lower.
            row.height = std::max(label_height, line_height(lines[0])) + 5;
        } else {
            row.items.push_back(pdf::Item::Text{170, 0, value_index, {i, i + 1}});
            row.height = line_height(lines[i]);
        }
        if (i + 1 == value_lines)
            row.height += 4;
        row.keep_with_next = i + 1 < value_lines;
        composition.rows.push_back(std::move(row));
    }
}

}  // namespace

pdf::Composition Job::start_composition() const {
    pdf::Composition composition;
    const PageDimensions page = dimensions_of(options.page_size);
    composition.width = page.width;
    composition.height = page.height;
    composition.margin = kMargin;
    return composition;
}

// Groups exhibits by the message they belong to. Exhibits count messages from 1 while the map's
// keys count from 0: with 5 messages, number 5 goes to key 4, and 0 or 6 is ignored. The map keeps
// pointers into `exhibits`, so that vector must outlive the result unchanged.
Job::MessageLookups Job::lookups(std::size_t messages, const std::vector<Exhibit>& exhibits) {
    MessageLookups found;
    for (const Exhibit& exhibit : exhibits)
        if (exhibit.message >= 1 && exhibit.message <= messages)
            found.exhibits_of[exhibit.message - 1].push_back(&exhibit);
    return found;
}

void Job::compose_cover(pdf::Typesetter& typesetter, pdf::Composition& composition, const PeriodSummary& period,
                        const std::vector<Exhibit>& exhibits, const SourceEvidence& evidence) const {
    const float cw = content_width(composition);

    // Exhibit stamp, top right.
    std::string designation;
    std::optional<std::string> affiant;
    if (options.exhibit) {
        designation = options.exhibit->designation();
        if (options.exhibit->affidavit_of)
            affiant = std::string(trim_unicode_space(*options.exhibit->affidavit_of));
        // The box is wider when it has to hold the affidavit wording; it grows to the left, as its
        // right edge stays at the margin.
        const float box_width = affiant ? 260 : 150;
        const float inner = box_width - 24;
        const float left = kMargin + cw - box_width;

        pdf::Row row;
        // The outline keeps the first place in the row, and `front()` is replaced below after the
        // texts have determined the height.
        row.items.emplace_back(pdf::Item::Outline{});  // filled in once the box height is known
        pdf::Text heading = set(typesetter, fmt::format("EXHIBIT \u201C{}\u201D", designation), style::stamp_heading, inner);
        // h1 is where the next text would start: 12 above the heading and 6 below it. Taking those
        // 6 off again gives the heading's lower edge, so a heading 16 high has h1 = 34, content =
        // 28 and a box of 40 with 12 at both ends.
        const float h1 = heading.line_count() ? heading.height() + 18 : 18;
        // The width is read here because the heading is moved into the composition on the next
        // line.
        const float heading_x = left + (box_width - heading.width()) / 2;
        row.items.push_back(all_lines(heading_x, 12, add_text(composition, std::move(heading)), composition));
        float content = h1 - 6;
        if (affiant) {
            pdf::Text jurat = set(typesetter,
                                  fmt::format("This is Exhibit \u201C{}\u201D referred to in the affidavit of {} sworn (or "
                                              "affirmed) before me on ________________, 20____.",
                                              designation, *affiant),
                                  style::jurat, inner);
            // The extra 22 leaves room above the signature line for signing by hand.
            const float h2 = jurat.line_count() ? jurat.height() + 22 : 22;
            row.items.push_back(all_lines(left + 12, h1, add_text(composition, std::move(jurat)), composition));
            pdf::Text signature = set(typesetter, "_______________________________________", style::jurat, inner);
            const float h3 = signature.line_count() ? signature.height() + 1 : 1;
            row.items.push_back(all_lines(left + 12, h1 + h2, add_text(composition, std::move(signature)), composition));
            pdf::Text commissioner = set(typesetter, "A Commissioner for Taking Affidavits", style::commissioner, inner);
            // Measured down to the lower edge of the last line, so the padding added below is the
            // same with and without the affidavit wording.
            content = h1 + h2 + h3 + commissioner.height();
            row.items.push_back(
                all_lines(left + 12, h1 + h2 + h3, add_text(composition, std::move(commissioner)), composition));
        }
        const float box_height = content + 12;
        row.items.front() = pdf::Item::Outline{ink::stamp_red, left, 0, box_width, box_height, 1.2f, 3};
        // The extra 16 is blank space below the outline, before the title.
        row.height = box_height + 16;
        composition.rows.push_back(std::move(row));
    }

    // Title and subtitle.
    lines(composition, set(typesetter, fmt::format("Messages with {}", conversation.title), style::title, cw),
          std::nullopt, true, kMargin, 6, 4);
    const std::string subtitle =
        options.matter ? fmt::format("{} \u2014 conversation export", *options.matter) : "Conversation export";
    // The title above is tied to this subtitle, but the subtitle is not tied to the facts, so a
    // page may end here.
    lines(composition, set(typesetter, subtitle, style::subtitle, cw), std::nullopt, false, kMargin, 0, 14);

    // Facts.
    std::vector<Fact> facts;
    if (options.exhibit) {
        const std::string title = fmt::format("Exhibit {}", designation);
        facts.push_back({"Exhibit", affiant ? fmt::format("{} to the affidavit of {}", title, *affiant) : title});
    }
    // One participant per line, which also gives add_fact places to break a long list over pages.
    std::string participants;
    for (const messages::Participant& participant : conversation.participants) {
        if (!participants.empty())
            participants += '\n';
        participants += cover_participant_label(participant);
    }
    // A conversation without participants is named by its identifier, so the fact is not left
    // empty.
    facts.push_back({"Participants", conversation.participants.empty() ? conversation.identifier : participants});
    facts.push_back({"Service", or_default(conversation.service, "Unknown")});
    std::string requested;
    // A limit missing on one side is written out: with only an end set, the text is "beginning to"
    // and the end's time.
    if (!options.from_ms && !options.to_ms)
        requested = "All messages";
    else
        requested = fmt::format("{} to {}", options.from_ms ? stamp(options.from_ms) : "beginning",
                                options.to_ms ? stamp(options.to_ms) : "end");
    facts.push_back({"Period requested", requested});
    const std::string span = period.messages == 0 ? "\u2014"
                                                  : fmt::format("{} \u2014 {}", stamp(period.first_date_ms),
                                                                stamp(period.last_date_ms));
    facts.push_back({"Messages included", fmt::format("{} ({})", period.messages, span)});
    // Counted once, with the missing ones taken as the difference, so the two figures always add
    // up to the total.
    const std::size_t included =
        static_cast<std::size_t>(std::count_if(exhibits.begin(), exhibits.end(), [](const Exhibit& e) { return e.in_backup(); }));
    facts.push_back({"Attachments", exhibits.empty() ? std::string("None")
                                                      : fmt::format("{} referenced: {} included, {} not present in the backup",
                                                                    exhibits.size(), included, exhibits.size() - included)});
    facts.push_back({"Time zone", fmt::format("{} \u2014 all times in this document", zone.name())});
    std::string numbering;
    // Both other schemes are ruled out before std::get reads the page numbering, which would throw
    // on a different alternative. The Bates text shows the label of index 0, the first one.
    if (options.numbering.is_none())
        numbering = "Page X of Y";
    else if (options.numbering.is_bates())
        numbering = fmt::format("Bates, from {}", options.numbering.label(0).value_or(""));
    else
        numbering = fmt::format("Pages numbered from {}", std::get<Numbering::Pages>(options.numbering.scheme).start);
    facts.push_back({"Page numbering", numbering});
    const BackupDeviceInfo& device = evidence.device;
    facts.push_back({"Source device", fmt::format("{} \u2014 {} \u2014 iOS {}\nSerial {} \u00B7 UDID {}",
                                                  or_default(device.device_name, "iPhone"),
                                                  or_default(device.product_type, "model unknown"),
                                                  or_default(device.ios_version, "?"), or_default(device.serial, "unknown"),
                                                  or_default(device.udid, "unknown"))});
    facts.push_back({"Backup", fmt::format("{} \u00B7 {}", stamp(device.backup_date_ms),
                                           evidence.encrypted ? "encrypted" : "not encrypted")});
    facts.push_back({"Messages database",
                     fmt::format("sms.db, {} bytes, SHA-256:\n{}", evidence.sms.db.copy_size, evidence.sms.db.copy_sha256),
                     true});
    // The count is used as milliseconds, so `now` must have that resolution. The export time is
    // shown at `offset`, whereas the other times on the cover go through stamp and use the
    // conversation's `zone`.
    const std::int64_t now_ms = now.time_since_epoch().count();
    facts.push_back({"Exported", fmt::format("{} with {}", format_time(kStampPattern, at_offset(now_ms, offset)), kProduct)});
    if (options.prepared_by)
        facts.push_back({"Prepared by", *options.prepared_by});
    for (const Fact& fact : facts)
        add_fact(typesetter, composition, fact);
    // Each fact draws a rule only above itself, so the table needs this one to close it.
    pdf::Row closing;
    closing.items.push_back(pdf::Item::Rule{kMargin, cw, 0});
    closing.height = 1;
    composition.rows.push_back(std::move(closing));

    const std::string disclaimer = fmt::format(
        "{}{}", kDisclaimer, options.copy_attachments ? kDisclaimerEndWithCopies : kDisclaimerEndWithoutCopies);
    lines(composition, set(typesetter, disclaimer, style::disclaimer, cw), std::nullopt, false, kMargin, 14, 0);

    if (period.messages == 0) {
        centered(typesetter, composition, "No messages in the selected period.", style::no_messages, false, 20, 0);
        // centered adds a single row for a block that fits on a page, so the last row is the whole
        // notice, and it goes on a page of its own after the cover.
        composition.rows.back().break_before = true;
    }
}

namespace {

// The day header above the message at `i`: it follows the local day of the
// message before, so none at the start and after an undated one.
void compose_day_header(const Job& job, pdf::Typesetter& typesetter, pdf::Composition& composition,
                        const MessageWindow& window, std::size_t i) {
    // Stays false both for the first message and after an undated one; these two cases are then
    // treated alike.
    bool previous_known = false;
    LocalDate previous_day{};
    if (const messages::Message* previous = window.before(i); previous && previous->date_ms) {
        const ZonedTime local = in_zone(*previous->date_ms, job.zone);
        previous_day = LocalDate{local.year, local.month, local.day};
        previous_known = true;
    }
    const messages::Message& message = window.at(i);
    if (message.date_ms) {
        const ZonedTime local = in_zone(*message.date_ms, job.zone);
        const LocalDate day{local.year, local.month, local.day};
        // Days are compared in the export's zone, so 11:59 PM and 12:01 AM are two days even
        // though they are minutes apart. A dated message after an undated one gets a header even
        // if its day was already shown.
        if (!previous_known || day != previous_day) {
            Job::centered(typesetter, composition, format_time("%A, %B %-d, %Y", local), style::day_header, true,
                          14, 6);
        }
    } else if (previous_known) {
        // Marks only the change from dated to undated. A run of undated messages has one such
        // header, or none when it opens the export.
        Job::centered(typesetter, composition, "Date unknown", style::day_header, true, 14, 6);
    }
}

// The line above a reply's text: the quoted message's number, sender and
// first characters, when the export holds it.
std::string reply_quote(const MessageWindow& window, const std::string& reply_to_guid) {
    // The lookup goes by the message's identifier, so a reply whose original was not exported
    // still gets a line saying so.
    const QuotedMessage* found = window.quote(reply_to_guid);
    if (!found)
        return "In reply to a message outside this export";
    const messages::Message& quoted = found->message;
    // A quoted message without text is represented by the word "attachment". The ellipsis appears
    // only when more than 90 code points were available.
    const auto [lead, more] = leading_characters(quoted.text ? std::string_view(*quoted.text) : "attachment", 90);
    // Positions count from 0 and printed numbers from 1, so this number matches the one in the
    // quoted message's own header.
    return fmt::format("In reply to #{} {}: \u201C{}{}\u201D", found->position + 1, sender_label(quoted), lead,
                       more ? "\u2026" : "");
}

// The rows of one message that is not a system event, each on the
// message's side of the page: its own messages to the right, the others'
// to the left.
class MessageRows {
public:
    // Bubble text may take 66 % of the content width and attachments 50 %: with 512 available,
    // about 338 and 256.
    MessageRows(const Job& job, pdf::Typesetter& typesetter, pdf::Composition& composition,
                const messages::Message& message)
        : job_(job), typesetter_(typesetter), composition_(composition), message_(message),
          cw_(content_width(composition)), right_(composition.width - kMargin), bubble_limit_(0.66f * cw_),
          attachment_limit_(0.5f * cw_) {}

    // "#number  sender  ·  time".
    void header(std::size_t number) {
        const std::string number_text = fmt::format("#{}  ", number);
        const std::string sender = sender_label(message_);
        const std::string time_text = fmt::format("  \u00B7  {}", job_.stamp(message_.date_ms));
        const pdf::Span header_spans[] = {span_of(number_text, style::header_number),
                                          span_of(sender, style::header_sender),
                                          span_of(time_text, style::header_time)};
        pdf::Text header = typesetter_.spans(header_spans, cw_);
        const float header_x = align(header.width());
        // Tied to the next row so that a page does not end with a header whose message follows on
        // the next one.
        Job::lines(composition_, std::move(header), std::nullopt, true, header_x, 10, 2);
    }

    void unsent() {
        pdf::Text unsent = set(typesetter_, "Unsent a message", style::unsent, bubble_limit_);
        const float x = align(unsent.width());
        Job::lines(composition_, std::move(unsent), std::nullopt, false, x, 0, 2);
    }

    // The text in its bubble, under the quoted message's line for a reply.
    void text(const std::string& text, const std::optional<std::string>& quote_text) {
        std::optional<pdf::Text> quote;
        if (quote_text)
            quote = set(typesetter_, *quote_text, style::reply_quote, bubble_limit_);
        pdf::Text body = set(typesetter_, text, style::message_text, bubble_limit_);
        // The bubble fits the wider of quote and body, plus 9 on each side. It is aligned by this
        // full width, and the text then starts 9 inside it.
        const float width = std::max(quote ? quote->width() : 0.0f, body.width()) + 18;
        const float x = align(width);
        // A bubble stores only its horizontal extent and fill; the rows refer to it by index,
        // which lets it follow its text wherever the rows go.
        composition_.bubbles.push_back(pdf::Bubble{std::nullopt, x, width, bubble_fill(message_)});
        const std::size_t bubble = composition_.bubbles.size() - 1;
        if (quote) {
            // The quote is tied to the reply and both share the bubble. It has 7 above it and 3
            // below, and the body adds the 7 at the bottom, so the outer padding equals that of a
            // plain message.
            Job::lines(composition_, std::move(*quote), bubble, true, x + 9, 7, 3);
            Job::lines(composition_, std::move(body), bubble, false, x + 9, 0, 7);
        } else {
            Job::lines(composition_, std::move(body), bubble, false, x + 9, 7, 7);
        }
    }

    // A picture attachment: the picture in a thin frame, and its caption.
    void picture(const Exhibit& exhibit) {
        // A reported size of 0 is raised to 1, because both sides are divisors below.
        const float w = static_cast<float>(std::max<std::uint32_t>(exhibit.image->width(), 1));
        const float h = static_cast<float>(std::max<std::uint32_t>(exhibit.image->height(), 1));
        // The smaller factor keeps the proportions within both limits. With a width limit of 256,
        // a 1600 by 1200 picture gets min(0.16, 0.183) and becomes 256 by 192; a 64 by 64 one is
        // enlarged to 220 by 220.
        const float scale = std::min(attachment_limit_ / w, 220.0f / h);
        const float dw = scale * w;
        const float dh = scale * h;
        const float x = align(dw);
        composition_.images.push_back(exhibit.image);
        pdf::Row row;
        // The frame is a filled rectangle reaching half a unit beyond the picture on each side,
        // and it comes before the image so that the picture lies on top of it.
        row.items.push_back(pdf::Item::Fill{ink::rule_grey, x - 0.5f, 5.5f, dw + 1, dh + 1, 4});
        row.items.push_back(pdf::Item::Image{x, 6, dw, dh, composition_.images.size() - 1});
        row.height = dh + 6;
        // The caption must stay with its picture, since it holds the label that identifies the
        // exhibit.
        row.keep_with_next = true;
        composition_.rows.push_back(std::move(row));
        pdf::Text caption = set(typesetter_,
                                fmt::format("{} \u00B7 {} \u00B7 {}", exhibit.label, exhibit.name,
                                            size_text(exhibit.size.value_or(0))),
                                style::caption, attachment_limit_);
        // The caption is aligned by its own width, so for own messages it ends at the right margin
        // like the picture.
        const float caption_x = align(caption.width());
        Job::lines(composition_, std::move(caption), std::nullopt, false, caption_x, 2, 0);
    }

    // Any other attachment, or one the backup lacks: a chip with its label,
    // name and size, or the reason it is missing.
    void chip(const Exhibit& exhibit) {
        const bool present = exhibit.in_backup();
        const std::string line =
            present ? fmt::format("  {} \u00B7 {} \u00B7 {}", exhibit.label, exhibit.name,
                                  size_text(exhibit.size.value_or(0)))
                    : fmt::format("  {} \u00B7 {} \u00B7 not in this backup (likely stored only in iCloud)",
                                  exhibit.label, exhibit.name);
        // Icon and text are separate spans because they differ in size; the two spaces that
        // separate them belong to `line`.
        const pdf::Span chip_spans[] = {span_of(present ? "\U0001F4CE" : "\u26A0\uFE0F", style::chip_icon),
                                        span_of(line, style::chip_text)};
        pdf::Text chip = typesetter_.spans(chip_spans, attachment_limit_);
        const float width = chip.width() + 16;
        const float x = align(width);
        composition_.bubbles.push_back(pdf::Bubble{ink::rule_grey, x, width, ink::chip_fill});
        const std::size_t bubble = composition_.bubbles.size() - 1;
        // The gap is a row without a bubble. Given to `lines` as top space instead, it would
        // belong to the chip's first row and be filled with its colour.
        pdf::Row spacer;
        spacer.height = 5;
        spacer.keep_with_next = true;
        composition_.rows.push_back(std::move(spacer));
        Job::lines(composition_, std::move(chip), bubble, false, x + 8, 5, 5);
    }

    // "Edited" and the reactions, with who reacted, on one line; nothing
    // when there are none.
    void marks() {
        std::string marks;
        auto add_mark = [&marks](std::string_view part) {
            if (!marks.empty())
                marks += "   ";
            marks += part;
        };
        if (message_.edited)
            add_mark("Edited");
        for (const messages::Reaction& reaction : message_.reactions) {
            // The exporter's own reaction is recognised first, so it reads "Me" whether or not a
            // sender is recorded.
            const std::string_view who = reaction.is_from_me ? std::string_view("Me")
                                         : reaction.sender  ? reaction.sender->label()
                                                            : std::string_view("Unknown");
            add_mark(fmt::format("{} {}", reaction.emoji, who));
        }
        if (marks.empty())
            return;
        pdf::Text text = set(typesetter_, marks, style::marks, bubble_limit_);
        const float x = align(text.width());
        Job::lines(composition_, std::move(text), std::nullopt, false, x, 3, 0);
    }

private:
    // Own messages end at the right margin: on a page 612 wide right_ is 562, so an element 200
    // wide starts at 362. All others start at the left margin.
    float align(float width) const { return message_.is_from_me ? right_ - width : kMargin; }

    const Job& job_;
    pdf::Typesetter& typesetter_;
    pdf::Composition& composition_;
    const messages::Message& message_;
    // Declared before the limits, which are computed from it; members are initialised in the order
    // of their declaration, not in that of the constructor's list.
    const float cw_;
    const float right_;
    const float bubble_limit_;
    const float attachment_limit_;
};

}  // namespace

void Job::compose_message(pdf::Typesetter& typesetter, pdf::Composition& composition, const MessageWindow& window,
                          std::size_t i, const MessageLookups& lookup) const {
    const messages::Message& message = window.at(i);
    const std::size_t number = i + 1;
    // Remembered before the day header is added, so the header counts among this message's rows in
    // the steps at the end.
    const std::size_t first_row = composition.rows.size();

    compose_day_header(*this, typesetter, composition, window, i);
    // A system event becomes one centred text and skips the rest: no sender header, exhibits or
    // reactions are set for it.
    if (message.item_type != 0) {
        centered(typesetter, composition,
                 fmt::format("#{} \u00B7 {} \u00B7 {}", number, system_description(message), stamp(message.date_ms)),
                 style::event, false, 6, 4);
    } else {
        MessageRows rows(*this, typesetter, composition, message);
        rows.header(number);
        // Unsent mark, text and attachments are independent, so a message may have several of them
        // or none. The quote line is made only when there is text to put it above.
        if (message.unsent)
            rows.unsent();
        if (message.text) {
            const std::optional<std::string> quote =
                message.reply_to_guid ? std::optional(reply_quote(window, *message.reply_to_guid)) : std::nullopt;
            rows.text(*message.text, quote);
        }
        // Most lookups may find nothing, as only messages with exhibits have an entry. The
        // exhibits come in the order of the original list.
        if (const auto grouped = lookup.exhibits_of.find(i); grouped != lookup.exhibits_of.end()) {
            for (const Exhibit* exhibit : grouped->second) {
                if (exhibit->image)
                    rows.picture(*exhibit);
                else
                    rows.chip(*exhibit);
            }
        }
        rows.marks();
    }

    // Every row the message added, day header included, records its index counted from 0, not the
    // printed number.
    for (std::size_t r = first_row; r < composition.rows.size(); ++r)
        composition.rows[r].message = i;
    // Puts the first message on a new page after the cover. The break belongs on the very first
    // row, which is the day header when there is one, or the header would stay behind.
    if (i == 0 && first_row < composition.rows.size())
        composition.rows[first_row].break_before = true;
}

}  // namespace export_
