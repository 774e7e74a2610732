/*
 * Encodes and decodes values as a flat run of bytes that holds no field names or types, so the
 * order of the calls in each composite function is the format itself. Reader reaches its data only
 * through take(), which checks the length and moves the position; a record reader therefore stops
 * exactly where the next value starts. Input that breaks a rule ends in InternalError, except
 * invalid UTF-8, which is replaced. Changing the order, width or presence of a field here breaks
 * the agreement with the core.
 */
#include "core_client/wire.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "secret_memory.h"

namespace core_client::wire {

void Writer::wipe() {
    // Must come before clear(), which only sets the size to zero and leaves the old bytes in the
    // vector's memory.
    secret::wipe(bytes_);
    bytes_.clear();
}

// Highest byte first: 0x01020304 is written as 01 02 03 04, whatever the byte order of the
// machine.
void Writer::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
}

void Writer::u64(std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(v >> shift));
}

// Sends the bit pattern of the double as an integer, so the value survives exactly: -1.0 becomes
// BF F0 and six zero bytes.
void Writer::f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

void Writer::count(std::size_t n) {
    // Counts travel as int32. Without this check a larger size would turn into a wrong or negative
    // count in the cast.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw InternalError("a count too large for the interface");
    i32(static_cast<std::int32_t>(n));
}

void Writer::text(std::string_view v) {
    count(v.size());
    bytes_.insert(bytes_.end(), v.begin(), v.end());
}

void Writer::bytes(std::span<const std::uint8_t> v) {
    count(v.size());
    bytes_.insert(bytes_.end(), v.begin(), v.end());
}

// Returns a view into the input, not a copy, so the data given to the Reader must outlive it.
// Comparing with remaining() avoids adding n to the position, which could overflow. On failure the
// position has not moved.
std::span<const std::uint8_t> Reader::take(std::size_t n) {
    if (remaining() < n)
        throw InternalError("core result too short: " + std::to_string(remaining()) + " bytes left, " +
                            std::to_string(n) + " needed");
    auto run = data_.subspan(pos_, n);
    pos_ += n;
    return run;
}

std::uint8_t Reader::u8() { return take(1)[0]; }

std::uint32_t Reader::u32() {
    std::uint32_t v = 0;
    // Each step shifts the earlier bytes up by eight bits: 00 00 01 02 gives 1, then 1 * 256 + 2 =
    // 258.
    for (auto b : take(4)) v = (v << 8) | b;
    return v;
}

std::uint64_t Reader::u64() {
    std::uint64_t v = 0;
    for (auto b : take(8)) v = (v << 8) | b;
    return v;
}

double Reader::f64() { return std::bit_cast<double>(u64()); }

bool Reader::boolean() {
    const auto b = u8();
    if (b > 1) throw InternalError("core result holds a boolean byte " + std::to_string(b));
    return b == 1;
}

std::size_t Reader::count() {
    const auto n = i32();
    // A negative count must be refused before the cast, which would make it a huge size.
    if (n < 0) throw InternalError("core result holds a negative count");
    return static_cast<std::size_t>(n);
}

// The count is in bytes, not characters. The returned string can be longer than that, since one
// invalid byte becomes the three bytes of U+FFFD.
std::string Reader::text() {
    auto run = take(count());
    return lossy_utf8(std::string_view(reinterpret_cast<const char*>(run.data()), run.size()));
}

Bytes Reader::bytes() {
    auto run = take(count());
    return Bytes(run.begin(), run.end());
}

bool Reader::tag() {
    const auto t = i8();
    if (t != 0 && t != 1) throw InternalError("core result holds an optional tag " + std::to_string(t));
    return t == 1;
}

// Accepts 1 to `last` inclusive, so callers can cast the result to an enum numbered from 1. `what`
// only names the enum in the error.
std::int32_t Reader::index(std::int32_t last, std::string_view what) {
    const auto i = i32();
    if (i < 1 || i > last) throw InternalError("core result holds " + std::string(what) + " index " + std::to_string(i));
    return i;
}

void Reader::finish() const {
    if (remaining() != 0) throw InternalError("core result has " + std::to_string(remaining()) + " bytes too many");
}

std::string lossy_utf8(std::string_view bytes) {
    // Each maximal invalid subpart becomes one U+FFFD.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        int width = 0;
        // The allowed range of the second byte; a few lead bytes narrow it. After E0 or F0 a lower
        // byte would be an overlong form, after ED a higher one a surrogate, and after F4 a higher
        // one a code point above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) width = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // Not a possible lead byte: a stray continuation byte (80 to BF), C0, C1, or F5 and above.
        // It is replaced on its own.
        if (width == 0) {
            out += replacement;
            ++i;
            continue;
        }
        // k counts the bytes accepted so far, the lead byte included. The loop stops at the first
        // unfit byte or at the end of the input.
        std::size_t k = 1;
        for (; k < static_cast<std::size_t>(width) && i + k < n; ++k) {
            const unsigned char c = s[i + k];
            const bool ok = k == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
            if (!ok) break;
        }
        if (k == static_cast<std::size_t>(width)) out.append(bytes.substr(i, width));
        else out += replacement;
        // Skips only the accepted bytes, so the one that did not fit is examined again as a
        // possible lead byte. E2 82 at the end gives k = 2 and one replacement; in ED A0 80 the A0
        // is out of range, so k = 1 and the three bytes give three replacements.
        i += k;
    }
    return out;
}

// The kind decides which fields follow: none for `none`, the start alone for `pages`. The
// enumerator's value is the index sent, so renumbering the enum changes the format.
void write(Writer& w, const Numbering& numbering) {
    w.i32(static_cast<std::int32_t>(numbering.kind));
    switch (numbering.kind) {
    case Numbering::Kind::none: break;
    case Numbering::Kind::bates:
        w.text(numbering.prefix);
        w.u64(numbering.start);
        w.u32(numbering.digits);
        break;
    case Numbering::Kind::pages: w.u64(numbering.start); break;
    }
}

namespace {

void write_optional_text(Writer& w, const std::optional<std::string>& text) {
    w.tag(text.has_value());
    if (text) w.text(*text);
}

void write_optional_i64(Writer& w, const std::optional<std::int64_t>& value) {
    w.tag(value.has_value());
    if (value) w.i64(*value);
}

std::optional<std::int64_t> read_optional_i64(Reader& r) {
    if (!r.tag()) return std::nullopt;
    return r.i64();
}

// Fields are read in separate statements because their order matters; as arguments of one function
// call they could be evaluated in any order.
Participant read_participant(Reader& r) {
    Participant p;
    p.handle = r.text();
    p.name = read_optional_text(r);
    return p;
}

std::optional<Participant> read_optional_participant(Reader& r) {
    if (!r.tag()) return std::nullopt;
    return read_participant(r);
}

Attachment read_attachment(Reader& r) {
    Attachment a;
    a.id = r.i64();
    a.filename = read_optional_text(r);
    a.mimeType = read_optional_text(r);
    a.totalBytes = r.i64();
    return a;
}

Reaction read_reaction(Reader& r) {
    Reaction reaction;
    reaction.emoji = r.text();
    reaction.isFromMe = r.boolean();
    reaction.sender = read_optional_participant(r);
    return reaction;
}

}  // namespace

void write(Writer& w, const ExportOptions& options) {
    w.i64(options.conversationId);
    write_optional_i64(w, options.fromMs);
    write_optional_i64(w, options.toMs);
    w.text(options.timeZone);
    write(w, options.numbering);
    // An optional inside an optional: the affidavit's tag is written only when there is an
    // exhibit. Without one, a single 0 byte stands for the whole group.
    w.tag(options.exhibit.has_value());
    if (options.exhibit) {
        w.text(options.exhibit->label);
        write_optional_text(w, options.exhibit->affidavitOf);
    }
    w.i32(static_cast<std::int32_t>(options.pageSize));
    w.boolean(options.copyAttachments);
    write_optional_text(w, options.matter);
    write_optional_text(w, options.preparedBy);
}

void write(Writer& w, const BackupProgress& progress) {
    w.f64(progress.percent);
    w.u64(progress.bytesDone);
    w.u32(progress.filesReceived);
}

void write(Writer& w, const CoreError& error) {
    w.i32(static_cast<std::int32_t>(error.kind()));
    // Only some cases have a message on the wire. For the others nothing follows the index, not
    // even an empty text, and read_core_error asks the same carries_message.
    if (CoreError::carries_message(error.kind())) w.text(error.message());
}

void write(Writer& w, ExportPhase phase) { w.i32(static_cast<std::int32_t>(phase)); }

ConnectedDevice read_connected_device(Reader& r) {
    ConnectedDevice d;
    d.udid = r.text();
    // index() refuses anything but 1 and 2 before the cast, so an unknown number cannot become a
    // Transport.
    d.transport = static_cast<Transport>(r.index(2, "a Transport"));
    d.paired = r.boolean();
    return d;
}

DeviceInfo read_device_info(Reader& r) {
    DeviceInfo d;
    d.udid = r.text();
    d.name = r.text();
    d.serial = r.text();
    d.productType = r.text();
    d.iosVersion = r.text();
    d.build = r.text();
    // The tag and the value are two separate bytes. With a tag of 0 no value is read and the field
    // keeps its initial state.
    if (r.tag()) d.backupEncryption = r.boolean();
    return d;
}

BackupProgress read_backup_progress(Reader& r) {
    BackupProgress p;
    p.percent = r.f64();
    p.bytesDone = r.u64();
    p.filesReceived = r.u32();
    return p;
}

ExportPhase read_export_phase(Reader& r) { return static_cast<ExportPhase>(r.index(5, "an ExportPhase")); }

CoreError read_core_error(Reader& r) {
    // The upper limit has to grow along with CoreError::Case; until then a new case would be
    // refused as a bad index.
    const auto kind = static_cast<CoreError::Case>(r.index(11, "a CoreError"));
    std::string message;
    if (CoreError::carries_message(kind)) message = r.text();
    return CoreError(kind, std::move(message));
}

std::optional<std::string> read_optional_text(Reader& r) {
    if (!r.tag()) return std::nullopt;
    return r.text();
}

LocalBackup read_local_backup(Reader& r) {
    LocalBackup b;
    b.path = r.text();
    b.encrypted = r.boolean();
    b.deviceName = r.text();
    b.udid = r.text();
    b.productType = r.text();
    b.iosVersion = r.text();
    b.backupDateMs = read_optional_i64(r);
    return b;
}

SessionSummary read_session_summary(Reader& r) {
    SessionSummary s;
    s.deviceName = r.text();
    s.udid = r.text();
    s.serial = r.text();
    s.productType = r.text();
    s.iosVersion = r.text();
    s.backupDateMs = read_optional_i64(r);
    s.encrypted = r.boolean();
    s.contactCount = r.u32();
    return s;
}

Conversation read_conversation(Reader& r) {
    Conversation c;
    c.id = r.i64();
    c.identifier = r.text();
    c.title = r.text();
    c.service = r.text();
    c.isGroup = r.boolean();
    // The sequence reads its own count and then that many participants, leaving the reader at
    // messageCount.
    c.participants = read_sequence<Participant>(r, read_participant);
    c.messageCount = r.i64();
    c.lastMessageMs = read_optional_i64(r);
    return c;
}

Message read_message(Reader& r) {
    Message m;
    m.id = r.i64();
    m.guid = r.text();
    m.dateMs = read_optional_i64(r);
    m.isFromMe = r.boolean();
    m.sender = read_optional_participant(r);
    m.text = read_optional_text(r);
    m.service = read_optional_text(r);
    m.attachments = read_sequence<Attachment>(r, read_attachment);
    m.reactions = read_sequence<Reaction>(r, read_reaction);
    m.replyToGuid = read_optional_text(r);
    m.edited = r.boolean();
    m.unsent = r.boolean();
    m.readMs = read_optional_i64(r);
    m.deliveredMs = read_optional_i64(r);
    m.isSystem = r.boolean();
    return m;
}

ExportSummary read_export_summary(Reader& r) {
    ExportSummary s;
    s.folder = r.text();
    s.pdfPath = r.text();
    s.pages = r.u32();
    s.messages = r.u32();
    s.attachmentsIncluded = r.u32();
    s.attachmentsMissing = r.u32();
    s.numberFirst = read_optional_text(r);
    s.numberLast = read_optional_text(r);
    s.exhibit = read_optional_text(r);
    s.pdfSha256 = r.text();
    s.pdfA = r.boolean();
    s.pdfAIssue = read_optional_text(r);
    return s;
}

}  // namespace core_client::wire
