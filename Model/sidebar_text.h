// The sidebar rows' own lines, worded once here so that rows and tests agree.
#pragma once

#include <QString>

#include "app_records.h"
#include "core_client/records.h"
#include "formatting.h"

namespace qv::sidebar {

// The device name, "iPhone" when the record has none.
QString backupName(const core_client::LocalBackup& backup);
// The backup date (abbreviated month, day and year in the locale's order) and
// "iOS " with the version, joined with " · "; a missing part is left out.
QString backupSubtitle(const core_client::LocalBackup& backup, const FormatContext& context = FormatContext::current());
// The date part alone.
QString backupDate(qint64 ms, const FormatContext& context = FormatContext::current());

// The name the device gave once its details are read, else "iPhone".
QString deviceName(const DeviceEntry& device);
// "Not trusted yet"; "USB" or "Wi-Fi" before the details are read; then
// "iOS " with the version, and " · Wi-Fi" over the network.
QString deviceSubtitle(const DeviceEntry& device);

}  // namespace qv::sidebar
