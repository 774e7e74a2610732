// The store's records: what the Messages database reader hands to the export
// and to the interface. Plain values that own their texts and lists; none of
// them refers back to the database once returned. Texts are UTF-8; an absent
// optional is distinct from an empty text.
//
// Times are Unix milliseconds (signed 64-bit); ids are the Messages
// database's row ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace messages {

// One handle of a conversation, or the sender of a message or a reaction.
struct Participant {
    std::string handle;               // handle.id as stored (number or e-mail)
    std::optional<std::string> name;  // contact name of the handle, if any

    // The contact name when there is one, else the handle as stored.
    std::string_view label() const { return name ? std::string_view(*name) : std::string_view(handle); }

    bool operator==(const Participant&) const = default;
};

// One chat.
struct Conversation {
    std::int64_t id = 0;                      // chat.ROWID
    std::string identifier;                   // chat.chat_identifier; empty when NULL
    std::optional<std::string> display_name;  // absent when NULL or empty
    std::string title;                        // display title (name, participants, contact, identifier)
    std::string service;                      // chat.service_name; empty when NULL
    std::vector<Participant> participants;    // ascending handle ROWID
    std::int64_t message_count = 0;           // ordinary messages only
    std::optional<std::int64_t> last_message_ms;

    bool operator==(const Conversation&) const = default;
};

// One row of the attachment table.
struct Attachment {
    std::int64_t id = 0;                       // attachment.ROWID
    std::optional<std::string> filename;       // path on the phone as stored (often "~/...")
    std::optional<std::string> transfer_name;  // file name as sent
    std::optional<std::string> mime_type;
    std::int64_t total_bytes = 0;              // 0 when NULL

    bool operator==(const Attachment&) const = default;
};

// The standing reaction of one sender to one message.
struct Reaction {
    std::string emoji;
    bool is_from_me = false;
    std::optional<Participant> sender;  // absent when from me

    bool operator==(const Reaction&) const = default;
};

// One ordinary message (associated_message_type NULL or 0).
struct Message {
    std::int64_t id = 0;  // message.ROWID
    std::string guid;     // empty when NULL
    std::optional<std::int64_t> date_ms;
    bool is_from_me = false;
    std::optional<Participant> sender;  // always absent when from me
    std::optional<std::string> text;    // cleaned; absent when nothing visible
    std::optional<std::string> service;
    std::vector<Attachment> attachments;  // ascending attachment ROWID
    std::vector<Reaction> reactions;      // one per sender, in order of first reaction
    std::optional<std::string> reply_to_guid;  // guid of the message answered
    bool edited = false;
    bool unsent = false;
    std::optional<std::int64_t> read_ms;
    std::optional<std::int64_t> delivered_ms;
    // 0 for an ordinary message; any other value marks a conversation event
    // (members added or removed, name changed, ...).
    std::int64_t item_type = 0;
    std::optional<std::string> group_title;  // the new name carried by a rename event

    bool operator==(const Message&) const = default;
};

}  // namespace messages
