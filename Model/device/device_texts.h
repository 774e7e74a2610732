// The device page's texts: the status line, the detail values, the backup
// card's percentage, bar, transfer line and last-backup date.
//
// A device report's percent is a double that a malformed report can make
// NaN, infinite or huge; turning such a value into an integer is undefined,
// so the percentage shows only for finite values of 0 or more (its integer
// part, held within the 64-bit range), and the bar is indeterminate otherwise.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

#include "process/quit_guard.h"
#include "shared/app_records.h"
#include "shared/formatting.h"

namespace qv {

// What the backup card does for a phone: no job (it offers a backup), a
// running job, or a failed one (it offers to try again).
namespace BackupJob {
Q_NAMESPACE
QML_ELEMENT
enum State { Idle, Running, Failed };
Q_ENUM_NS(State)
}  // namespace BackupJob

// What the device page's backup card shows of a phone's job. Made without a
// job it is the idle card.
struct BackupJobCard {
    Q_GADGET
    QML_VALUE_TYPE(backupJobCard)
    Q_PROPERTY(qv::BackupJob::State state MEMBER state CONSTANT)
    // Return presses Back Up Now or Try Again, the card's one button that
    // starts a backup.
    Q_PROPERTY(bool startsOnReturn MEMBER startsOnReturn CONSTANT)
    Q_PROPERTY(QString percentText MEMBER percentText CONSTANT)
    Q_PROPERTY(double bar MEMBER bar CONSTANT)
    Q_PROPERTY(QString transfer MEMBER transfer CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(bool locked MEMBER locked CONSTANT)

public:
    BackupJob::State state = BackupJob::Idle;
    bool startsOnReturn = true;
    // While running: the percentage ("" when none shows), the bar out of
    // 100 (-1: indeterminate) and the bytes and files received.
    QString percentText;
    double bar = -1;
    QString transfer;
    // When failed: what went wrong, and whether the phone was locked.
    QString title;
    QString message;
    bool locked = false;
    bool operator==(const BackupJobCard&) const = default;
};

// What the device page shows of a phone: who it is, whether it trusts this
// computer, its details once read, and the last backup made of it here.
// Made without a phone, `found` is false and every text empty.
struct DeviceFacts {
    Q_GADGET
    QML_VALUE_TYPE(deviceFacts)
    Q_PROPERTY(bool found MEMBER found CONSTANT)
    Q_PROPERTY(QString udid MEMBER udid CONSTANT)
    Q_PROPERTY(bool paired MEMBER paired CONSTANT)
    Q_PROPERTY(bool network MEMBER network CONSTANT)
    Q_PROPERTY(bool hasInfo MEMBER hasInfo CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(QString model MEMBER model CONSTANT)
    Q_PROPERTY(QString ios MEMBER ios CONSTANT)
    Q_PROPERTY(QString serial MEMBER serial CONSTANT)
    Q_PROPERTY(QString infoUdid MEMBER infoUdid CONSTANT)
    Q_PROPERTY(QString encryption MEMBER encryption CONSTANT)
    Q_PROPERTY(bool encryptedBackups MEMBER encryptedBackups CONSTANT)
    Q_PROPERTY(QString lastBackupPath MEMBER lastBackupPath CONSTANT)
    Q_PROPERTY(QString lastBackupMoment MEMBER lastBackupMoment CONSTANT)

public:
    bool found = false;
    QString udid;
    bool paired = false;
    bool network = false;
    bool hasInfo = false;  // the details below are read
    QString name;          // "iPhone" until the details are read
    QString status;        // statusLine
    QString model;
    QString ios;           // iosDetail
    QString serial;
    QString infoUdid;
    QString encryption;    // encryptionDetail
    bool encryptedBackups = false;
    QString lastBackupPath;    // empty: none made here
    QString lastBackupMoment;  // backupMoment; empty when the date is unknown
    bool operator==(const DeviceFacts&) const = default;
};

namespace device_text {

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
// What the device page's backup card shows of a phone's job (none: no job).
BackupJobCard jobCard(const BackupJobState* job);
// What the device page shows of the phone, without its last backup.
DeviceFacts deviceFacts(const DeviceEntry& device);
// The last backup's moment: abbreviated date and short time.
QString backupMoment(qint64 ms, const FormatContext& context = FormatContext::current());

// The question before quitting while an iPhone backup runs, and once it has
// ended while the question was open.
QuitQuestion deviceBackupQuitQuestion(bool running);

}  // namespace device_text

// The device page's fixed words: its sections' titles, the trust request's
// and the backup card's lines, and the details' labels.
class DeviceTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString trust MEMBER trust CONSTANT)
    Q_PROPERTY(QString trustTitle MEMBER trustTitle CONSTANT)
    Q_PROPERTY(QString trustDetail MEMBER trustDetail CONSTANT)
    Q_PROPERTY(QString backup MEMBER backup CONSTANT)
    Q_PROPERTY(QString details MEMBER details CONSTANT)
    Q_PROPERTY(QString model MEMBER model CONSTANT)
    Q_PROPERTY(QString ios MEMBER ios CONSTANT)
    Q_PROPERTY(QString serialNumber MEMBER serialNumber CONSTANT)
    Q_PROPERTY(QString udid MEMBER udid CONSTANT)
    Q_PROPERTY(QString encryptedBackups MEMBER encryptedBackups CONSTANT)
    Q_PROPERTY(QString keepUnlocked MEMBER keepUnlocked CONSTANT)
    Q_PROPERTY(QString keepUnlockedDetail MEMBER keepUnlockedDetail CONSTANT)
    Q_PROPERTY(QString backUpMessages MEMBER backUpMessages CONSTANT)
    Q_PROPERTY(QString backUpMessagesDetail MEMBER backUpMessagesDetail CONSTANT)
    Q_PROPERTY(QString lastBackup MEMBER lastBackup CONSTANT)
    Q_PROPERTY(QString encryptionOn MEMBER encryptionOn CONSTANT)
    Q_PROPERTY(QString encryptionOnDetail MEMBER encryptionOnDetail CONSTANT)

public:
    explicit DeviceTexts(QObject* parent = nullptr) : QObject(parent) {}

    QString trust = QStringLiteral("Trust");
    QString trustTitle = QStringLiteral("Trust this computer");
    QString trustDetail =
        QStringLiteral("Unlock the iPhone. When it asks \u201CTrust This Computer?\u201D, tap Trust and enter the passcode.");
    QString backup = QStringLiteral("Backup");
    QString details = QStringLiteral("Details");
    QString model = QStringLiteral("Model");
    QString ios = QStringLiteral("iOS");
    QString serialNumber = QStringLiteral("Serial number");
    QString udid = QStringLiteral("UDID");
    QString encryptedBackups = QStringLiteral("Encrypted backups");
    QString keepUnlocked = QStringLiteral("Keep the iPhone unlocked and connected");
    QString keepUnlockedDetail = QStringLiteral("If it asks for its passcode, enter it.");
    QString backUpMessages = QStringLiteral("Back up messages");
    QString backUpMessagesDetail = QStringLiteral(
        "Uses Apple's own backup service to copy the phone to this computer, then reads Messages from it. "
        "Nothing is uploaded; later backups only copy changes.");
    QString lastBackup = QStringLiteral("Last backup");
    QString encryptionOn = QStringLiteral("Encrypted backups are on");
    QString encryptionOnDetail = QStringLiteral("You'll need the backup password to open it.");
};

}  // namespace qv
