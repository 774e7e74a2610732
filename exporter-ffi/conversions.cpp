/*
 * Turns the results of the backup, device and message code into the records that cross the
 * interface. The convert() overloads take their argument by value and move its strings out, so a
 * caller that passes an rvalue avoids copying them. Larger records are built from smaller ones: a
 * message converts its sender, attachments and reactions through their own overloads. Nothing here
 * keeps state between calls.
 */
#include "conversions.h"

#include <utility>

#include "base/utf8.h"
#include "export/text.h"

namespace ffi {

// File names on POSIX are arbitrary bytes while the record holds text, so the native bytes go
// through utf8::lossy first.
std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

LocalBackup convert(local_backups::LocalBackup backup) {
    // Filled by position, so the order must follow the record's fields; two swapped strings would
    // still compile.
    return {path_text(backup.path),         backup.encrypted,
            std::move(backup.info.device_name), std::move(backup.info.udid),
            std::move(backup.info.product_type), std::move(backup.info.ios_version),
            backup.info.backup_date_ms};
}

ConnectedDevice convert(device::ConnectedDevice device) {
    // Any transport other than Usb is reported as network.
    return {std::move(device.udid),
            device.transport == device::Transport::Usb ? Transport::usb : Transport::network, device.paired};
}

DeviceInfo convert(device::DeviceInfo info) {
    return {std::move(info.udid),        std::move(info.name),       std::move(info.serial),
            std::move(info.product_type), std::move(info.ios_version), std::move(info.build),
            info.backup_encryption};
}

Participant convert(messages::Participant participant) {
    return {std::move(participant.handle), std::move(participant.name)};
}

Conversation convert(messages::Conversation conversation) {
    Conversation out;
    out.id = conversation.id;
    out.identifier = std::move(conversation.identifier);
    out.title = std::move(conversation.title);
    out.service = std::move(conversation.service);
    // Two or more participants make a group; one or none does not.
    out.isGroup = conversation.participants.size() >= 2;
    out.participants.reserve(conversation.participants.size());
    for (auto& participant : conversation.participants) out.participants.push_back(convert(std::move(participant)));
    out.messageCount = conversation.message_count;
    out.lastMessageMs = conversation.last_message_ms;
    return out;
}

Attachment convert(messages::Attachment attachment) {
    Attachment out;
    out.id = attachment.id;
    // A transfer name wins when present. Otherwise the last part of the stored path is used, and
    // with neither the filename keeps its default.
    if (attachment.transfer_name) {
        out.filename = std::move(attachment.transfer_name);
    } else if (attachment.filename) {
        const auto slash = attachment.filename->rfind('/');
        // For "a/b/gone.txt" the last slash is at 3, so substr(4) gives "gone.txt". A name without
        // a slash is taken whole.
        out.filename = slash == std::string::npos ? *attachment.filename : attachment.filename->substr(slash + 1);
    }
    out.mimeType = std::move(attachment.mime_type);
    out.totalBytes = attachment.total_bytes;
    return out;
}

Reaction convert(messages::Reaction reaction) {
    Reaction out{std::move(reaction.emoji), reaction.is_from_me, std::nullopt};
    // The sender is dereferenced only when present; otherwise it stays nullopt.
    if (reaction.sender) out.sender = convert(std::move(*reaction.sender));
    return out;
}

Message convert(messages::Message message) {
    Message out;
    out.id = message.id;
    out.guid = std::move(message.guid);
    out.dateMs = message.date_ms;
    out.isFromMe = message.is_from_me;
    if (message.sender) out.sender = convert(std::move(*message.sender));
    out.text = std::move(message.text);
    out.service = std::move(message.service);
    out.attachments.reserve(message.attachments.size());
    for (auto& attachment : message.attachments) out.attachments.push_back(convert(std::move(attachment)));
    out.reactions.reserve(message.reactions.size());
    for (auto& reaction : message.reactions) out.reactions.push_back(convert(std::move(reaction)));
    out.replyToGuid = std::move(message.reply_to_guid);
    out.edited = message.edited;
    out.unsent = message.unsent;
    out.readMs = message.read_ms;
    out.deliveredMs = message.delivered_ms;
    // Every item type but 0 counts as a system message.
    out.isSystem = message.item_type != 0;
    return out;
}

// Empty text counts as blank too, as nothing is left after trimming.
bool is_blank(std::string_view text) { return export_::trim_unicode_space(text).empty(); }

}  // namespace ffi
