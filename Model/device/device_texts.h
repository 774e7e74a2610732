// The device page's texts: the status line, the detail values, the backup
// card's percentage, bar, transfer line and last-backup date.
//
// A device report's percent is a double that a malformed report can make
// NaN, infinite or huge; turning such a value into an integer is undefined,
// so the percentage shows only for finite values of 0 or more (its integer
// part, held within the 64-bit range), and the bar is indeterminate otherwise.
#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

#include "shared/app_records.h"
#include "shared/formatting.h"

namespace qv::device_text {

// "Not trusted yet", "Connected", or model · iOS version (· Wi-Fi).
QString statusLine(const DeviceEntry& device);
// "17.4 (21E237)", also when either part is empty.
QString iosDetail(const core_client::DeviceInfo& info);
// "On", "Off" or "Unknown".
QString encryptionDetail(std::optional<bool> backupEncryption);

// The percentage's number, or none (no text shown).
std::optional<std::int64_t> percentShown(double percent);
// The bar's value out of 100, or none (indeterminate).
std::optional<double> barValue(double percent);
// A byte count as a file size in decimal units: "Zero KB", "999 bytes", "12 KB", "12.3 MB", "1.23 GB".
QString fileBytes(std::uint64_t bytes);
// "12.3 MB · 42 files received"
QString transferLine(std::uint64_t bytes, std::uint32_t files);
// What the device page's backup card shows of a phone's job (none: no job):
// `state` ("none", "running" or "failed"), `startsOnReturn` (Return presses
// Back Up Now or Try Again, the card's one button that starts a backup);
// while running `percentText` ("" when none shows), `bar` (out of 100, -1:
// indeterminate) and `transfer`; when failed `title`, `message` and `locked`.
QVariantMap jobCard(const BackupJobState* job);
// The last backup's moment: abbreviated date and short time.
QString backupMoment(qint64 ms, const FormatContext& context = FormatContext::current());

}  // namespace qv::device_text
