// How the export names who sent a message and what a conversation event
// was, the same in the PDF, the CSV and the report.
#pragma once

#include <string>

#include "store/records.h"

namespace export_ {

// "Me"; "Unknown sender" without a sender record; the handle alone when it
// has no contact name; else "Name (handle)".
std::string sender_label(const messages::Message& message);

// The sentence for a conversation event (a message whose item type is not 0):
// "Me changed the conversation members", "Ana named the conversation “Trip”",
// ... or "Conversation event (type 7)" for a type without a sentence.
std::string system_description(const messages::Message& message);

// A participant on the cover page: "Name <handle>", or the handle alone.
std::string cover_participant_label(const messages::Participant& participant);

}  // namespace export_
