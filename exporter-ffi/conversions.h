// The core's records turned into the interface's records, field by field.
// Paths become text by lossy UTF-8 (each invalid sequence becomes U+FFFD).
#pragma once

#include <filesystem>
#include <string>

#include "device/details.h"
#include "device/discovery.h"
#include "records.h"
#include "store/local_backups.h"
#include "store/records.h"

namespace ffi {

std::string path_text(const std::filesystem::path& path);

LocalBackup convert(local_backups::LocalBackup backup);

ConnectedDevice convert(device::ConnectedDevice device);
DeviceInfo convert(device::DeviceInfo info);

Participant convert(messages::Participant participant);
Conversation convert(messages::Conversation conversation);
Message convert(messages::Message message);
Attachment convert(messages::Attachment attachment);
Reaction convert(messages::Reaction reaction);

// Whether nothing remains of the text once Unicode white space is removed at
// both ends.
bool is_blank(std::string_view text);

}  // namespace ffi
