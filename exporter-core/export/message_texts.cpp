/*
 * Builds the texts for senders, conversation events and cover participants by testing what a
 * record lacks first, so that a fixed word or the bare handle is returned before an absent name
 * would be dereferenced.
 */
#include "export/message_texts.h"

#include <fmt/format.h>

namespace export_ {

std::string sender_label(const messages::Message& message) {
    // Tested first, so an own message gives "Me" even when it has a sender record.
    if (message.is_from_me)
        return "Me";
    if (!message.sender)
        return "Unknown sender";
    if (!message.sender->name)
        return message.sender->handle;
    return fmt::format("{} ({})", *message.sender->name, message.sender->handle);
}

std::string system_description(const messages::Message& message) {
    // The same order of tests as in sender_label, but "Someone" stands in for a missing sender.
    const std::string actor = message.is_from_me ? "Me"
                              : message.sender   ? std::string(message.sender->label())
                                                 : "Someone";
    switch (message.item_type) {
    case 1:
        return fmt::format("{} changed the conversation members", actor);
    case 2:
        // The same item type covers naming and removing: without a title it reads "Me removed the
        // conversation name".
        if (message.group_title)
            return fmt::format("{} named the conversation \u201C{}\u201D", actor, *message.group_title);
        return fmt::format("{} removed the conversation name", actor);
    case 3:
        return fmt::format("{} left or updated the conversation", actor);
    default:
        return fmt::format("Conversation event (type {})", message.item_type);
    }
}

std::string cover_participant_label(const messages::Participant& participant) {
    if (!participant.name)
        return participant.handle;
    return fmt::format("{} <{}>", *participant.name, participant.handle);
}

}  // namespace export_
