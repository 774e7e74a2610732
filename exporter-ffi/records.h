// The interface's own records and enums: what crosses the C boundary in
// serialized form. They are separate from the core's records; the
// conversions between the two live in conversions.h.
//
// Each record's `Schema` lists its fields in declaration order, which is also
// their order on the wire; the serializer (wire.h) and the operation
// checksums (catalogue.h) are both derived from these tables, so a changed
// record changes both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace error {
// A declaration is enough for CoreError::from to take the error by reference, so including the
// records does not pull in the core's error header.
class Error;
}

namespace ffi {

// Uninterpreted octets (a JPEG image), written as a counted run of bytes.
using Bytes = std::vector<std::uint8_t>;

// --- Enums without fields: the enumerator is the wire index (from 1). ---

enum class Transport : std::int32_t { usb = 1, network = 2 };
// The values must agree with the positions in Schema<PageSize>::variants: letter is 1 and stands
// at variants[0], a4 is 2 and stands at variants[1]. The compiler does not check this.
enum class PageSize : std::int32_t { letter = 1, a4 = 2 };
// Reaches the export observer as the serialized phase argument of on_progress, beside the done and
// total counts. A new phase needs its number here and its name at the matching place in
// Schema<ExportPhase>.
enum class ExportPhase : std::int32_t { reading = 1, attachments = 2, layout = 3, writing = 4, verifying = 5 };

// --- Records ---

struct Participant {
    std::string handle;
    // Empty is distinct from a present but zero-length text; the two compare unequal.
    std::optional<std::string> name;
    bool operator==(const Participant&) const = default;
};

struct ConnectedDevice {
    std::string udid;
    // Zero is no enumerator of Transport, so the default has to name one; a zeroed field would
    // hold an index without a variant.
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
    // Empty is a third state beside true and false. Using the optional itself as a condition only
    // tells whether a value is there, so a present false would pass such a test.
    std::optional<bool> backupEncryption;
    bool operator==(const DeviceInfo&) const = default;
};

// Shares most fields with SessionSummary but not their order: encrypted comes second here and
// seventh there. The two therefore cannot stand in for each other on the wire.
struct LocalBackup {
    std::string path;
    bool encrypted = false;
    std::string deviceName;
    std::string udid;
    std::string productType;
    std::string iosVersion;
    std::optional<std::int64_t> backupDateMs;
    bool operator==(const LocalBackup&) const = default;
};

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

struct Conversation {
    std::int64_t id = 0;
    std::string identifier;
    std::string title;
    std::string service;
    bool isGroup = false;
    // Whole Participant records, owned by value, so Schema<Participant> is part of what describes
    // a conversation, and a change to it reaches this record too.
    std::vector<Participant> participants;
    std::int64_t messageCount = 0;
    // Empty means that there is no time to give. Zero cannot serve for that, because it is itself
    // a valid millisecond value.
    std::optional<std::int64_t> lastMessageMs;
    bool operator==(const Conversation&) const = default;
};

struct Attachment {
    // Has the same signed 64-bit type as the attachment_id argument of the session's attachment
    // entries, so an id passes through without narrowing.
    std::int64_t id = 0;
    std::optional<std::string> filename;
    std::optional<std::string> mimeType;
    std::int64_t totalBytes = 0;
    bool operator==(const Attachment&) const = default;
};

struct Reaction {
    std::string emoji;
    bool isFromMe = false;
    // Nothing in the type ties this to isFromMe: the two are separate fields, and whoever fills
    // the record has to keep them consistent.
    std::optional<Participant> sender;
    bool operator==(const Reaction&) const = default;
};

// Owns its attachments and reactions by value, so copying a message copies both lists. With
// fifteen fields, several neighbours share a type (edited and unsent, readMs and deliveredMs);
// swapping such a pair still compiles but changes the order on the wire.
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
    // Refers to another message by its text guid, not by the numeric id or a pointer, so the
    // message referred to need not be in the same list.
    std::optional<std::string> replyToGuid;
    bool edited = false;
    bool unsent = false;
    std::optional<std::int64_t> readMs;
    std::optional<std::int64_t> deliveredMs;
    bool isSystem = false;
    bool operator==(const Message&) const = default;
};

struct BackupProgress {
    double percent = -1;  // negative while the phone has no estimate
    std::uint64_t bytesDone = 0;
    std::uint32_t filesReceived = 0;
    // Compares percent exactly, as a double: values that differ only by rounding are unequal, and
    // a NaN makes a record unequal even to itself.
    bool operator==(const BackupProgress&) const = default;
};

// How the pages are numbered; an enum whose variants carry fields.
struct Numbering {
    struct none {
        // Needed although there are no fields: the variant's comparison requires it of each
        // alternative, and without it the defaulted comparison of Numbering would be deleted.
        bool operator==(const none&) const = default;
    };
    struct bates {
        std::string prefix;
        std::uint64_t start = 0;
        std::uint32_t digits = 0;
        bool operator==(const bates&) const = default;
    };
    struct pages {
        std::uint64_t start = 0;
        bool operator==(const pages&) const = default;
    };
    // A default-constructed Numbering holds none, because a variant starts with its first
    // alternative. Putting another type first would change the default of ExportOptions::numbering
    // as well.
    std::variant<none, bates, pages> value;
    // Equal only when both hold the same alternative with equal fields: bates and pages with the
    // same start still differ.
    bool operator==(const Numbering&) const = default;
};

struct ExhibitOptions {
    std::string label;
    std::optional<std::string> affidavitOf;
    bool operator==(const ExhibitOptions&) const = default;
};

struct ExportOptions {
    std::int64_t conversationId = 0;
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    // One of the names that message_core_time_zones lists.
    std::string timeZone;
    Numbering numbering;
    // Switches the whole exhibit part on or off. Inside it affidavitOf is optional again, so an
    // exhibit without an affidavit name can be told from no exhibit at all.
    std::optional<ExhibitOptions> exhibit;
    PageSize pageSize = PageSize::letter;
    bool copyAttachments = false;
    std::optional<std::string> matter;
    std::optional<std::string> preparedBy;
    bool operator==(const ExportOptions&) const = default;
};

struct ExportSummary {
    std::string folder;
    std::string pdfPath;
    std::uint32_t pages = 0;
    std::uint32_t messages = 0;
    std::uint32_t attachmentsIncluded = 0;
    std::uint32_t attachmentsMissing = 0;
    std::optional<std::string> numberFirst;
    std::optional<std::string> numberLast;
    // Plain text here, unlike the field of the same name in ExportOptions, which holds an
    // ExhibitOptions record.
    std::optional<std::string> exhibit;
    std::string pdfSha256;
    bool pdfA = false;
    std::optional<std::string> pdfAIssue;
    bool operator==(const ExportSummary&) const = default;
};

// The interface's error. The case is the wire index; only PermissionDenied,
// NotFound and Other carry a message.
struct CoreError {
    // Only the first value is written out; the rest count up from it, so NotPaired is 2,
    // PermissionDenied 7 and Other 11. A case inserted in the middle renumbers all that follow,
    // and must go to the same place in Schema<CoreError>::variants.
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
    Case kind = Case::Other;
    std::string message;

    // The interface's form of a core error: the first ten variants one to one
    // (PermissionDenied and NotFound with their own text), every other one as
    // Other with its display text. Defined in the core only.
    static CoreError from(const error::Error& error);

    // Must name the same cases as the "(message:text)" entries in Schema<CoreError>::variants. If
    // the two disagree, the described form and this test no longer match.
    static bool carries_message(Case kind) {
        return kind == Case::PermissionDenied || kind == Case::NotFound || kind == Case::Other;
    }
    // Compares the message for every kind, also those that carry none. Leave it empty for them, or
    // two NoDevice errors may compare unequal.
    bool operator==(const CoreError&) const = default;
};

// --- Schemas: names and fields in wire order ---

template <class Record, class T>
struct Field {
    // Views a string literal, which lives as long as the program, so copies of a Field stay valid.
    std::string_view name;
    // Applied to an object as record.*member, which reads or writes the field in place; generic
    // code can so walk a record without knowing its type.
    T Record::*member;
};

// Declared without a body on purpose of the lookup: using a type that has no specialisation fails
// to compile instead of being handled wrongly.
template <class T>
struct Schema;  // specialised for every record and enum

// Takes name, type and member pointer from one token, so they cannot drift apart.
// QV_FIELD(Participant, name) becomes Field<Participant, std::optional<std::string>>{"name",
// &Participant::name}. Renaming a member therefore also changes the text in the table.
#define QV_FIELD(R, f) Field<R, decltype(R::f)>{#f, &R::f}

// Each field has its own Field type, so the table is a tuple rather than an array. A member added
// to the struct but left out here still compiles; it is simply absent from the table.
template <> struct Schema<Participant> {
    static constexpr std::string_view name = "Participant";
    static constexpr auto fields = std::tuple{QV_FIELD(Participant, handle), QV_FIELD(Participant, name)};
};
template <> struct Schema<ConnectedDevice> {
    static constexpr std::string_view name = "ConnectedDevice";
    static constexpr auto fields = std::tuple{QV_FIELD(ConnectedDevice, udid), QV_FIELD(ConnectedDevice, transport),
                                              QV_FIELD(ConnectedDevice, paired)};
};
// Six of the seven fields are strings, so the compiler cannot notice two of them listed in the
// wrong order.
template <> struct Schema<DeviceInfo> {
    static constexpr std::string_view name = "DeviceInfo";
    static constexpr auto fields =
        std::tuple{QV_FIELD(DeviceInfo, udid),       QV_FIELD(DeviceInfo, name),  QV_FIELD(DeviceInfo, serial),
                   QV_FIELD(DeviceInfo, productType), QV_FIELD(DeviceInfo, iosVersion), QV_FIELD(DeviceInfo, build),
                   QV_FIELD(DeviceInfo, backupEncryption)};
};
template <> struct Schema<LocalBackup> {
    static constexpr std::string_view name = "LocalBackup";
    static constexpr auto fields =
        std::tuple{QV_FIELD(LocalBackup, path),        QV_FIELD(LocalBackup, encrypted),
                   QV_FIELD(LocalBackup, deviceName),  QV_FIELD(LocalBackup, udid),
                   QV_FIELD(LocalBackup, productType), QV_FIELD(LocalBackup, iosVersion),
                   QV_FIELD(LocalBackup, backupDateMs)};
};
template <> struct Schema<SessionSummary> {
    static constexpr std::string_view name = "SessionSummary";
    static constexpr auto fields =
        std::tuple{QV_FIELD(SessionSummary, deviceName),   QV_FIELD(SessionSummary, udid),
                   QV_FIELD(SessionSummary, serial),       QV_FIELD(SessionSummary, productType),
                   QV_FIELD(SessionSummary, iosVersion),   QV_FIELD(SessionSummary, backupDateMs),
                   QV_FIELD(SessionSummary, encrypted),    QV_FIELD(SessionSummary, contactCount)};
};
// The participants entry has the type std::vector<Participant>, so code that walks this table
// needs to handle sequences and then the nested record's own table.
template <> struct Schema<Conversation> {
    static constexpr std::string_view name = "Conversation";
    static constexpr auto fields =
        std::tuple{QV_FIELD(Conversation, id),           QV_FIELD(Conversation, identifier),
                   QV_FIELD(Conversation, title),        QV_FIELD(Conversation, service),
                   QV_FIELD(Conversation, isGroup),      QV_FIELD(Conversation, participants),
                   QV_FIELD(Conversation, messageCount), QV_FIELD(Conversation, lastMessageMs)};
};
template <> struct Schema<Attachment> {
    static constexpr std::string_view name = "Attachment";
    static constexpr auto fields = std::tuple{QV_FIELD(Attachment, id), QV_FIELD(Attachment, filename),
                                              QV_FIELD(Attachment, mimeType), QV_FIELD(Attachment, totalBytes)};
};
template <> struct Schema<Reaction> {
    static constexpr std::string_view name = "Reaction";
    static constexpr auto fields =
        std::tuple{QV_FIELD(Reaction, emoji), QV_FIELD(Reaction, isFromMe), QV_FIELD(Reaction, sender)};
};
template <> struct Schema<Message> {
    static constexpr std::string_view name = "Message";
    static constexpr auto fields =
        std::tuple{QV_FIELD(Message, id),          QV_FIELD(Message, guid),        QV_FIELD(Message, dateMs),
                   QV_FIELD(Message, isFromMe),    QV_FIELD(Message, sender),      QV_FIELD(Message, text),
                   QV_FIELD(Message, service),     QV_FIELD(Message, attachments), QV_FIELD(Message, reactions),
                   QV_FIELD(Message, replyToGuid), QV_FIELD(Message, edited),      QV_FIELD(Message, unsent),
                   QV_FIELD(Message, readMs),      QV_FIELD(Message, deliveredMs), QV_FIELD(Message, isSystem)};
};
template <> struct Schema<BackupProgress> {
    static constexpr std::string_view name = "BackupProgress";
    static constexpr auto fields = std::tuple{QV_FIELD(BackupProgress, percent), QV_FIELD(BackupProgress, bytesDone),
                                              QV_FIELD(BackupProgress, filesReceived)};
};
template <> struct Schema<Numbering::none> {
    static constexpr std::string_view name = "none";
    // Deduces std::tuple<>, so a walk over the fields does nothing, and none needs no special
    // case.
    static constexpr auto fields = std::tuple{};
};
template <> struct Schema<Numbering::bates> {
    static constexpr std::string_view name = "bates";
    static constexpr auto fields = std::tuple{QV_FIELD(Numbering::bates, prefix), QV_FIELD(Numbering::bates, start),
                                              QV_FIELD(Numbering::bates, digits)};
};
template <> struct Schema<Numbering::pages> {
    static constexpr std::string_view name = "pages";
    static constexpr auto fields = std::tuple{QV_FIELD(Numbering::pages, start)};
};
template <> struct Schema<ExhibitOptions> {
    static constexpr std::string_view name = "ExhibitOptions";
    static constexpr auto fields = std::tuple{QV_FIELD(ExhibitOptions, label), QV_FIELD(ExhibitOptions, affidavitOf)};
};
// Mixes scalars, optionals, an enum (pageSize), a variant (numbering) and an optional record
// (exhibit); the last three lead on to the schemas of their own types.
template <> struct Schema<ExportOptions> {
    static constexpr std::string_view name = "ExportOptions";
    static constexpr auto fields =
        std::tuple{QV_FIELD(ExportOptions, conversationId), QV_FIELD(ExportOptions, fromMs),
                   QV_FIELD(ExportOptions, toMs),           QV_FIELD(ExportOptions, timeZone),
                   QV_FIELD(ExportOptions, numbering),      QV_FIELD(ExportOptions, exhibit),
                   QV_FIELD(ExportOptions, pageSize),       QV_FIELD(ExportOptions, copyAttachments),
                   QV_FIELD(ExportOptions, matter),         QV_FIELD(ExportOptions, preparedBy)};
};
template <> struct Schema<ExportSummary> {
    static constexpr std::string_view name = "ExportSummary";
    static constexpr auto fields =
        std::tuple{QV_FIELD(ExportSummary, folder),          QV_FIELD(ExportSummary, pdfPath),
                   QV_FIELD(ExportSummary, pages),           QV_FIELD(ExportSummary, messages),
                   QV_FIELD(ExportSummary, attachmentsIncluded), QV_FIELD(ExportSummary, attachmentsMissing),
                   QV_FIELD(ExportSummary, numberFirst),     QV_FIELD(ExportSummary, numberLast),
                   QV_FIELD(ExportSummary, exhibit),         QV_FIELD(ExportSummary, pdfSha256),
                   QV_FIELD(ExportSummary, pdfA),            QV_FIELD(ExportSummary, pdfAIssue)};
};

#undef QV_FIELD

// Enums: their variant names in wire order (index = position + 1).
template <> struct Schema<Transport> {
    // The unscoped name is used here, without the ffi namespace.
    static constexpr std::string_view name = "Transport";
    static constexpr std::string_view variants[] = {"usb", "network"};
};
template <> struct Schema<PageSize> {
    static constexpr std::string_view name = "PageSize";
    static constexpr std::string_view variants[] = {"letter", "a4"};
};
template <> struct Schema<ExportPhase> {
    static constexpr std::string_view name = "ExportPhase";
    static constexpr std::string_view variants[] = {"reading", "attachments", "layout", "writing", "verifying"};
};
template <> struct Schema<Numbering> {
    // Has neither fields nor variants: the alternatives are described by the schemas of none,
    // bates and pages, and their order stands only in the std::variant. Generic code that expects
    // one of the two members needs a separate branch for this type.
    static constexpr std::string_view name = "Numbering";
};
// An entry's position plus one is its Case value: PermissionDenied is variants[6] and 7, Other is
// variants[10] and 11. The entries with a message hold more than the bare name, so they cannot be
// used directly as display names.
template <> struct Schema<CoreError> {
    static constexpr std::string_view name = "CoreError";
    // Cases in wire order; a trailing "(message)" marks a case with a message.
    static constexpr std::string_view variants[] = {
        "NoDevice",         "NotPaired",     "DeviceLocked", "PairingDenied",
        "PasswordRequired", "WrongPassword", "PermissionDenied(message:text)",
        "NotFound(message:text)", "DiskFull", "Cancelled", "Other(message:text)"};
};

}  // namespace ffi
