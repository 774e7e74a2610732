/*
 * Reads a conversation's period from the session in fixed chunks and hands out copies of the rows
 * asked for. `open` fixes the range, `part` assembles any span from chunks, and `chunk` keeps the
 * recently used ones. One mutex covers both the kept chunks and the session calls made by `part`
 * and `last_with_guid`. On top of any `MessageSource`, `PeriodSummary::of` reads the two end rows,
 * and `read_window` gathers consecutive messages with their predecessor and quoted messages.
 */
#include "export/message_source.h"

#include <algorithm>

#include "store/session.h"

namespace export_ {

Result<std::unique_ptr<MessagesInSession>> MessagesInSession::open(Session& session, std::int64_t conversation_id,
                                                                   std::optional<std::int64_t> from_ms,
                                                                   std::optional<std::int64_t> to_ms) {
    // Only a matter of memory: the reads work the same either way.
    (void)session.map_message_pages(false);
    auto range = session.message_range(conversation_id, from_ms, to_ms);
    if (!range) {
        (void)session.map_message_pages(true);
        // No object exists yet whose destructor would turn mapping back on, so this path has done
        // it itself.
        return fail(std::move(range).error());
    }
    // The constructor is private, so `std::make_unique` could not call it.
    return std::unique_ptr<MessagesInSession>(new MessagesInSession(session, std::move(*range)));
}

// Uses the borrowed session, which must therefore outlive this object.
MessagesInSession::~MessagesInSession() { (void)session_.map_message_pages(true); }

Result<MessagesInSession::Chunk> MessagesInSession::chunk(std::size_t index) {
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const auto& kept) { return kept.first == index; });
    if (found != kept_.end()) {
        // Taken out before the erase, which invalidates `found`; the entry then returns to the
        // front as the most recently used.
        auto kept = std::move(*found);
        kept_.erase(found);
        kept_.push_front(kept);
        return kept.second;
    }
    // A failed read returns here, before `kept_` changes, so a later call tries again.
    auto read = std::make_shared<const std::vector<messages::Message>>(
        TRY(session_.range_part(range_, index * kChunkMessages, (index + 1) * kChunkMessages)));
    kept_.emplace_front(index, read);
    // Dropping the oldest entry releases only the deque's reference; a caller still holding that
    // chunk keeps it alive.
    if (kept_.size() > kChunksKept)
        kept_.pop_back();
    return read;
}

Result<std::vector<messages::Message>> MessagesInSession::part(std::size_t begin, std::size_t end) {
    end = std::min(end, size());
    std::vector<messages::Message> messages;
    if (begin >= end)
        return messages;
    messages.reserve(end - begin);
    std::lock_guard lock(mutex_);
    // With chunks of 1024, a request for [1000, 2100) visits chunks 0, 1 and 2 and takes 24, 1024
    // and 52 rows from them.
    for (std::size_t index = begin / kChunkMessages; index * kChunkMessages < end; ++index) {
        const Chunk read = TRY(chunk(index));
        const std::size_t first = index * kChunkMessages;
        const std::size_t from = std::max(begin, first) - first;
        const std::size_t to = std::min(end, first + read->size()) - first;
        messages.insert(messages.end(), read->begin() + static_cast<std::ptrdiff_t>(from),
                        read->begin() + static_cast<std::ptrdiff_t>(to));
    }
    return messages;
}

Result<std::optional<QuotedMessage>> MessagesInSession::last_with_guid(std::string_view guid) {
    std::lock_guard lock(mutex_);
    // Position and row are read under the same lock. A guid that is not found is a success with an
    // empty value, distinct from a failed read.
    const std::optional<std::size_t> position = TRY(session_.last_of_guid(range_, guid));
    if (!position)
        return std::optional<QuotedMessage>{};
    return std::optional<QuotedMessage>{QuotedMessage{*position, TRY(session_.range_row(range_, *position))}};
}

// The dates are those of the first and last positions, without a scan, and stay empty if those
// messages carry none.
Result<PeriodSummary> PeriodSummary::of(MessageSource& source) {
    PeriodSummary summary;
    summary.messages = source.size();
    if (summary.messages == 0)
        return summary;
    const auto first = TRY(source.part(0, 1));
    const auto last = TRY(source.part(summary.messages - 1, summary.messages));
    // The source reported at least one message, so an empty read is an error; `front` and `back`
    // need a row.
    if (first.empty() || last.empty())
        return fail(error::Error(error::Kind::Database, "message row vanished"));
    summary.first_date_ms = first.front().date_ms;
    summary.last_date_ms = last.back().date_ms;
    return summary;
}

const messages::Message* MessageWindow::before(std::size_t position) const {
    // With `begin` 10, position 11 gives `messages[0]`. Position 10 itself falls through to
    // `previous`.
    if (position > begin)
        return &messages[position - begin - 1];
    return position == begin && previous ? &*previous : nullptr;
}

// A guid never looked up and one looked up without a match both give nullptr. The pointer refers
// into this window and lasts no longer than it.
const QuotedMessage* MessageWindow::quote(std::string_view guid) const {
    const auto found = quoted.find(std::string(guid));
    return found == quoted.end() || !found->second ? nullptr : &*found->second;
}

Result<MessageWindow> read_window(MessageSource& source, std::size_t begin, std::size_t end) {
    MessageWindow window;
    window.begin = begin;
    // One extra row in front saves a second read: [5, 8) reads positions 4 to 7, and 4 becomes
    // `previous`.
    std::vector<messages::Message> read = TRY(source.part(begin == 0 ? 0 : begin - 1, end));
    if (begin > 0 && !read.empty()) {
        window.previous = std::move(read.front());
        read.erase(read.begin());
    }
    window.messages = std::move(read);
    // Misses are stored too, so several replies to the same absent guid cost one lookup.
    for (const messages::Message& message : window.messages)
        if (message.reply_to_guid && !window.quoted.contains(*message.reply_to_guid))
            window.quoted.emplace(*message.reply_to_guid, TRY(source.last_with_guid(*message.reply_to_guid)));
    return window;
}

}  // namespace export_
