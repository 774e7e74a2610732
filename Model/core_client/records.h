// The interface's records and enums as the application reads and writes them.
// Fields are in wire order.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace core_client {

using Bytes = std::vector<std::uint8_t>;

// The numbers are written out and start at 1, so a zero matches no enumerator, here and in the
// other enums of these records.
enum class Transport : std::int32_t { usb = 1, network = 2 };
enum class ExportPhase : std::int32_t { reading = 1, attachments = 2, layout = 3, writing = 4, verifying = 5 };

struct ConnectedDevice {
    std::string udid;
    Transport transport = Transport::usb;
    bool paired = false;
    bool operator==(const ConnectedDevice&) const = default;
};

struct DeviceInfo {
    std::string udid;
    std::string name;
    std::string serial;
    std::string productType;
    std::string iosVersion;
    std::string build;
    // Three states: empty means that no answer is known, which is not the same as false. Test
    // has_value() before reading it as a yes or no.
    std::optional<bool> backupEncryption;
    bool operator==(const DeviceInfo&) const = default;
};

struct BackupProgress {
    // Starts below zero, so a fresh record can be told from one that stands at 0 percent.
    double percent = -1;
    std::uint64_t bytesDone = 0;
    std::uint32_t filesReceived = 0;
    bool operator==(const BackupProgress&) const = default;
};

// One flat record serves all three kinds; the notes beside the fields name the kinds that use
// them. With pages, for example, only `start` counts, and `prefix` and `digits` have no meaning.
struct Numbering {
    enum class Kind : std::int32_t { none = 1, bates = 2, pages = 3 };
    Kind kind = Kind::none;
    std::string prefix;      // bates
    std::uint64_t start = 1;  // bates, pages
    std::uint32_t digits = 6;  // bates
};

enum class PageSize : std::int32_t { letter = 1, a4 = 2 };

// A backup folder as listed.
struct LocalBackup {
    std::string path;
    bool encrypted = false;
    std::string deviceName;
    std::string udid;
    std::string productType;
    std::string iosVersion;
    // Empty when there is no date, so 0 need not stand for a missing one.
    std::optional<std::int64_t> backupDateMs;
    bool operator==(const LocalBackup&) const = default;
};

// What an opened backup is.
struct SessionSummary {
    std::string deviceName;
    std::string udid;
    std::string serial;
    std::string productType;
    std::string iosVersion;
    std::optional<std::int64_t> backupDateMs;
    bool encrypted = false;
    std::uint32_t contactCount = 0;
    bool operator==(const SessionSummary&) const = default;
};

struct Participant {
    std::string handle;
    // A missing name is empty, which differs from a name of no characters; the comparison keeps
    // the two apart as well.
    std::optional<std::string> name;
    bool operator==(const Participant&) const = default;
};

struct Conversation {
    std::int64_t id = 0;
    std::string identifier;
    std::string title;
    std::string service;
    bool isGroup = false;
    // Compared element by element in order: the same people listed in another order make two
    // conversations unequal.
    std::vector<Participant> participants;
    std::int64_t messageCount = 0;
    std::optional<std::int64_t> lastMessageMs;
    bool operator==(const Conversation&) const = default;
};

struct Attachment {
    std::int64_t id = 0;
    std::optional<std::string> filename;
    std::optional<std::string> mimeType;
    std::int64_t totalBytes = 0;
    bool operator==(const Attachment&) const = default;
};

struct Reaction {
    std::string emoji;
    bool isFromMe = false;
    // Nothing in the record ties this to `isFromMe`, so code that shows a reaction must cope with
    // an empty sender.
    std::optional<Participant> sender;
    bool operator==(const Reaction&) const = default;
};

// Text, date, sender and service can each be missing on their own, so check each before use. The
// defaulted comparison covers every field, including the order of attachments and reactions, so a
// change in `readMs` alone makes two copies of a message unequal.
struct Message {
    std::int64_t id = 0;
    std::string guid;
    std::optional<std::int64_t> dateMs;
    bool isFromMe = false;
    std::optional<Participant> sender;
    std::optional<std::string> text;
    std::optional<std::string> service;
    std::vector<Attachment> attachments;
    std::vector<Reaction> reactions;
    // A string like `guid`, so it is to be matched against that field and not against the numeric
    // `id`.
    std::optional<std::string> replyToGuid;
    bool edited = false;
    bool unsent = false;
    std::optional<std::int64_t> readMs;
    std::optional<std::int64_t> deliveredMs;
    bool isSystem = false;
    bool operator==(const Message&) const = default;
};

// Has no comparison, and neither has Numbering; ExportOptions holds both, so defaulting operator==
// there would not give a usable one until these two have theirs.
struct ExhibitOptions {
    std::string label;
    std::optional<std::string> affidavitOf;
};

// What one export is to produce.
struct ExportOptions {
    std::int64_t conversationId = 0;
    // Either bound may be left empty without the other.
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    std::string timeZone;
    Numbering numbering;
    std::optional<ExhibitOptions> exhibit;
    PageSize pageSize = PageSize::letter;
    bool copyAttachments = false;
    std::optional<std::string> matter;
    std::optional<std::string> preparedBy;
};

// What an export produced.
struct ExportSummary {
    std::string folder;
    std::string pdfPath;
    std::uint32_t pages = 0;
    std::uint32_t messages = 0;
    std::uint32_t attachmentsIncluded = 0;
    std::uint32_t attachmentsMissing = 0;
    // Optional like `numberLast`, so a reader must allow for an export without numbers.
    std::optional<std::string> numberFirst;
    std::optional<std::string> numberLast;
    std::optional<std::string> exhibit;
    std::string pdfSha256;
    bool pdfA = false;
    std::optional<std::string> pdfAIssue;
    bool operator==(const ExportSummary&) const = default;
};

// The error of an operation that reports one (status code 1). Thrown by the
// calls of this library; the models tell the cases apart, never the texts.
class CoreError : public std::exception {
public:
    // Only the first value is written out and the rest count on from it: NotPaired is 2,
    // WrongPassword 6, Cancelled 10 and Other 11. A case inserted in the middle would renumber all
    // those after it.
    enum class Case : std::int32_t {
        NoDevice = 1,
        NotPaired,
        DeviceLocked,
        PairingDenied,
        PasswordRequired,
        WrongPassword,
        PermissionDenied,
        NotFound,
        DiskFull,
        Cancelled,
        Other,
    };

    // Stores both as given, without asking carries_message. The base is std::exception, not
    // std::runtime_error, so a handler for runtime_error catches InternalError but lets a
    // CoreError pass.
    CoreError(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Case kind() const { return kind_; }
    // Only PermissionDenied, NotFound and Other carry one.
    const std::string& message() const { return message_; }
    // A case without a text still gives a readable string. The pointer otherwise leads into
    // `message_`, so it must not be used after the exception is gone.
    const char* what() const noexcept override { return message_.empty() ? "core error" : message_.c_str(); }

    // Static, so it can be asked with a case alone, before any error object exists: NotFound gives
    // true, DiskFull false.
    static bool carries_message(Case kind) {
        return kind == Case::PermissionDenied || kind == Case::NotFound || kind == Case::Other;
    }
    // Both parts count: two NotFound errors with different texts are unequal.
    bool operator==(const CoreError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    Case kind_;
    std::string message_;
};

// A failure inside the core or at the boundary that is not an operation's
// error (status code 2 or an unknown code). Shown with a generic description.
class InternalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace core_client
