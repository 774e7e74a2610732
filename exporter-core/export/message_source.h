// The messages of the exported period, read a part at a time, so that the
// export never holds a long conversation whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "store/messages_db.h"
#include "store/records.h"

class Session;

namespace export_ {

// The message a reply quotes, and its position in the period.
struct QuotedMessage {
    std::size_t position = 0;
    messages::Message message;  // its text and sender; attachments and reactions are not read
};

// The period's messages in order. Every call is safe from several threads
// at once.
class MessageSource {
public:
    virtual ~MessageSource() = default;
    virtual std::size_t size() const = 0;
    // The messages at positions [begin, end) (clamped to the period), with
    // their attachments and standing reactions.
    virtual Result<std::vector<messages::Message>> part(std::size_t begin, std::size_t end) = 0;
    // The last message of the period with that guid, the one a reply to the
    // guid quotes; nothing when the period has none.
    virtual Result<std::optional<QuotedMessage>> last_with_guid(std::string_view guid) = 0;
};

// A conversation's period read from the session as it is asked for. The
// export's passes go through the messages in order, a few threads close
// together, so the last few parts read are kept. Borrows the session and
// serialises its own calls to it; the caller makes no other call to the
// session while a part may be read. While it lives, the session reads its
// database's pages unmapped, so that the pages gone through do not stay in
// the process's memory.
class MessagesInSession final : public MessageSource {
public:
    ~MessagesInSession() override;
    MessagesInSession(const MessagesInSession&) = delete;
    MessagesInSession& operator=(const MessagesInSession&) = delete;

    // Messages read from the session at once, and how many such reads are kept.
    static constexpr std::size_t kChunkMessages = 1024;
    static constexpr std::size_t kChunksKept = 4;

    static Result<std::unique_ptr<MessagesInSession>> open(Session& session, std::int64_t conversation_id,
                                                           std::optional<std::int64_t> from_ms,
                                                           std::optional<std::int64_t> to_ms);
    std::size_t size() const override { return range_.size(); }
    Result<std::vector<messages::Message>> part(std::size_t begin, std::size_t end) override;
    Result<std::optional<QuotedMessage>> last_with_guid(std::string_view guid) override;

private:
    using Chunk = std::shared_ptr<const std::vector<messages::Message>>;
    MessagesInSession(Session& session, MessagesDb::Range range) : session_(session), range_(std::move(range)) {}
    // Called with the mutex held.
    Result<Chunk> chunk(std::size_t index);

    Session& session_;
    const MessagesDb::Range range_;
    std::mutex mutex_;
    std::deque<std::pair<std::size_t, Chunk>> kept_;  // most recently used first
};

// The count and the first and last dates of the period's messages.
struct PeriodSummary {
    std::size_t messages = 0;
    std::optional<std::int64_t> first_date_ms;
    std::optional<std::int64_t> last_date_ms;

    static Result<PeriodSummary> of(MessageSource& source);
};

// What the rows of consecutive messages need of the period: the messages,
// the one before the first (whose local day decides the first day header),
// and the messages their replies quote.
struct MessageWindow {
    std::size_t begin = 0;  // the position of the first message
    std::vector<messages::Message> messages;
    std::optional<messages::Message> previous;
    // By the guid replied to; nothing when no message of the period has it.
    std::unordered_map<std::string, std::optional<QuotedMessage>> quoted;

    std::size_t end() const { return begin + messages.size(); }
    const messages::Message& at(std::size_t position) const { return messages[position - begin]; }
    // The message before the one at `position`, when it is in the period.
    const messages::Message* before(std::size_t position) const;
    // The message a reply to `guid` quotes, or nullptr.
    const QuotedMessage* quote(std::string_view guid) const;
};

// The window of the messages at positions [begin, end) (clamped).
Result<MessageWindow> read_window(MessageSource& source, std::size_t begin, std::size_t end);

}  // namespace export_
