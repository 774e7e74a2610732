// Writes the seed corpus of every fuzz harness into DIR/NAME/, made with the
// project's own fixture generators: keybags, backups and archived records,
// message bodies, interface records, what the simulated usbmuxd, lockdown
// and backup service send, PDF files as the export writes and finishes them,
// texts to lay out and draw, and mount tables.
//
//   qv_fuzz_seeds fuzz/corpus
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/plist_nesting.h"
#include "device/backup_engine.h"
#include "device/backup_progress.h"
#include "device/framing.h"
#include "export/pdf/finish.h"
#include "fixtures/pdf_files.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/nested_plist.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "records.h"
#include "simphone/backup_script.h"
#include "simphone/certificates.h"
#include "simphone/simphone.h"
#include "wire.h"

namespace {

namespace fs = std::filesystem;

// Maps a harness and a seed name to DIR/HARNESS/NAME. The harness string must be the folder that
// harness reads its corpus from.
class Corpus {
public:
    explicit Corpus(fs::path dir) : dir_(std::move(dir)) {}
    // An existing seed of the same name is replaced, so two seeds of one harness need different
    // names or the later one wins.
    void add(const std::string& harness, const std::string& name, ByteView bytes) {
        fs::create_directories(dir_ / harness);
        std::ofstream out(dir_ / harness / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened leaves the stream failed, so the check after the write
        // reports that case as well.
        if (!out) throw std::runtime_error("cannot write " + (dir_ / harness / name).string());
    }

private:
    fs::path dir_;
};

// A failure is thrown rather than returned, which lets main stop with the path in its message.
Bytes read_file(const fs::path& path) {
    auto bytes = files::read_all(path);
    if (!bytes) throw std::runtime_error("cannot read " + path.string());
    // Moves the bytes out of the result; returning *bytes as it stands would copy them.
    return std::move(*bytes);
}

// --- Store: keybags, property lists, archived records, message bodies. ---

void keybags(Corpus& corpus) {
    // The fixed seed starts the generator in the same state on each run.
    std::mt19937_64 random(0x5eed);
    // Sets the password on every keybag, whatever the options say, because the keybag harness
    // unlocks with that same fixed "password"; with another one its unlocking would end at a wrong
    // key.
    auto with = [&](std::string name, fixtures::KeybagOptions options) {
        options.password = "password";
        corpus.add("keybag", name, fixtures::make_keybag(options, random).bytes);
    };
    with("two-stages", {.classes = {1, 2, 3}});
    // Without dpic the harness takes its count as 0, so this seed reaches the path of a keybag
    // that lacks the field.
    with("sha1-only", {.dpic = std::nullopt, .dpsl = false, .classes = {3}});
    with("no-classes", {.classes = {}});
    fixtures::KeybagWriter truncated;
    // The SALT entry announces 0x14, that is 20 bytes, but only the five of "short" follow. The
    // explicit length 13 (4 + 4 + 5) is needed because the literal holds NULs, at the first of
    // which a plain C string would end.
    truncated.integer("VERS", 3).integer("ITER", 10).raw(as_bytes(std::string_view("SALT\x00\x00\x00\x14short", 13)));
    corpus.add("keybag", "truncated", truncated.bytes());
}

// Four ways of holding the key, each as binary and as XML, give eight mbfile seeds.
void archived_records(Corpus& corpus) {
    const Bytes key(40, 0x5a);
    struct Form {
        const char* name;
        fixtures::KeyForm form;
    };
    // UidBeyondArray and Absent are the broken forms: a reference past the object array, and no
    // key at all.
    for (auto [name, form] : {Form{"uid", fixtures::KeyForm::Uid}, Form{"inline", fixtures::KeyForm::Inline},
                              Form{"uid-beyond", fixtures::KeyForm::UidBeyondArray},
                              Form{"absent", fixtures::KeyForm::Absent}}) {
        for (bool xml : {false, true}) {
            auto record = fixtures::archived_record(
                {.relative_path = "Library/SMS/sms.db", .size = 4096, .encryption_key = key, .key_form = form, .xml = xml});
            const std::string file = std::string(name) + (xml ? "-xml" : "-binary");
            corpus.add("mbfile", file, record);
            // The plist harness gets the Uid form only, once per encoding.
            if (form == fixtures::KeyForm::Uid) corpus.add("plist", "archived-record-" + file, record);
        }
    }
}

// Builds a whole encrypted backup on disk and keeps just its Manifest.plist.
void manifests(Corpus& corpus) {
    for (bool xml : {false, true}) {
        // Declared inside the loop, so each encoding gets a folder of its own and the XML pass
        // cannot pick up files of the binary one.
        fixtures::TempDir dir("qv-seeds");
        fixtures::BackupBuilder builder(dir.path() / "backup");
        builder.encrypted("password", 1).xml_manifest(xml).add_file("HomeDomain", "Library/SMS/sms.db", "x");
        // The manifest read below does not exist until write() has run.
        builder.write();
        corpus.add("plist", xml ? "manifest-xml" : "manifest-binary", read_file(dir.path() / "backup" / "Manifest.plist"));
    }
}

// Lists just past the nesting guard, and one whose members repeat each other.
void nested_lists(Corpus& corpus) {
    // One level more than the guard permits, so both encodings exercise the refusal right at its
    // limit.
    corpus.add("plist", "nested-binary", fixtures::nested_arrays_binary(property_list::max_nesting + 1));
    corpus.add("plist", "nested-xml", as_bytes(fixtures::nested_arrays_xml(property_list::max_nesting + 1)));
    // Array i refers twice to array i + 1, so a small file stands for a huge tree: 41 arrays are
    // stored, but a reader that follows each reference separately reaches the last one 2^40 times,
    // about a trillion.
    std::vector<std::vector<std::uint32_t>> doubling;
    for (std::uint32_t i = 0; i < 40; ++i) doubling.push_back({i + 1, i + 1});
    // Array 40, the empty one that array 39 refers to; without it the chain would end in
    // references to nothing.
    doubling.push_back({});
    corpus.add("plist", "repeated-members", fixtures::binary_arrays(doubling));
}

// Dates across the years an instant may have, in both formats, and an XML
// text that the library alone would read as another date.
void dates(Corpus& corpus) {
    using namespace std::string_literals;
    // The first and last year that four digits can write, with one date past 2038 between them.
    corpus.add("plist", "dates-xml",
               as_bytes("<plist><array><date>0001-01-01T00:00:00Z</date><date>2070-01-01T00:00:00Z</date>"
                        "<date>9999-12-31T23:59:59Z</date></array></plist>"s));
    // Month 13 and day 45 have the right shape but name no day.
    corpus.add("plist", "date-xml-malformed",
               as_bytes("<plist><dict><key>Date</key><date>2024-13-45T00:00:00Z</date></dict></plist>"s));
    // Texts that name no instant, each read as a number, before a good date.
    corpus.add("plist", "dates-xml-unreadable",
               as_bytes("<plist><dict><key>A</key><date/><key>B</key><date>0000-01-01T00:00:00Z</date>"
                        "<key>C</key><date kind='x'>hello</date ><key>Date</key><date>2024-06-10T06:13:20Z</date>"
                        "</dict></plist>"s));
    // The library writes a date's whole float but makes one of 32-bit
    // seconds only: placeholders are written and their floats replaced.
    const double wanted[] = {2177452800.0, -3187296000.5, 1e300};  // 2070, 1900, beyond any year
    property_list::Plist array(plist_new_array());
    // Each placeholder has its own second, 1000 to 1002, so that the search below can tell the
    // three apart.
    for (int i = 0; i < 3; ++i) plist_array_append_item(array.get(), plist_new_date(1000 + i, 0));
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(array.get(), &raw, &length);
    // Copied at once, because the buffer belongs to the property-list library and goes back to it
    // on the next line.
    Bytes bytes(raw, raw + length);
    plist_to_bin_free(raw);
    // Gives the eight bytes of a double with the highest first, as a binary property list stores
    // them: 1000.0 becomes 40 8F 40 and five zeros.
    auto float_bytes = [](double value) {
        Bytes out;
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        // 0x33 is the marker byte of a date in a binary property list. Searching for it together
        // with the float avoids hitting the same eight bytes elsewhere.
        Bytes placeholder{0x33};
        const Bytes bits = float_bytes(1000.0 + i);
        placeholder.insert(placeholder.end(), bits.begin(), bits.end());
        const auto at = std::search(bytes.begin(), bytes.end(), placeholder.begin(), placeholder.end());
        // Reached if the library writes dates in another form than expected; stopping is better
        // than storing a seed with the placeholder still in it.
        if (at == bytes.end()) throw std::runtime_error("no date placeholder in the binary list");
        const Bytes value = float_bytes(wanted[i]);
        // Skips the marker and overwrites exactly eight bytes, so the length stays the same and
        // the list's offset table still holds.
        std::copy(value.begin(), value.end(), at + 1);
    }
    corpus.add("plist", "dates-binary", bytes);
}

void message_bodies(Corpus& corpus) {
    using fixtures::LengthForm;
    // The closing emoji takes four bytes but is one character, so byte and character counts
    // differ.
    corpus.add("message_text", "byte", fixtures::typedstream("Running late, see you at 7 \xF0\x9F\x98\x85", LengthForm::Byte));
    // 300 letters are more than one byte can count, which calls for the two-byte length. The text
    // ends in U+FFFC, the object replacement character.
    corpus.add("message_text", "u16", fixtures::typedstream(std::string(300, 'a') + " \xEF\xBF\xBC", LengthForm::U16));
    // A short text with the widest length form: a right-to-left mark followed by Hebrew letters,
    // two bytes each.
    corpus.add("message_text", "i32", fixtures::typedstream("\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", LengthForm::I32));
    // The whole text is one U+FFFC, so nothing remains once placeholders are taken out.
    corpus.add("message_text", "placeholder-only", fixtures::typedstream("\xEF\xBF\xBC", LengthForm::Automatic));
}

// --- The interface's serialized records; the first byte picks the type. ---

template <class T>
void record(Corpus& corpus, std::uint8_t type, const std::string& name, const T& value) {
    // The type byte goes in front of the lowered value and is no part of its wire form. The
    // numbers passed by interface_records have to agree with the harness's own choice of types, or
    // the bytes are lifted as something else.
    Bytes bytes{type};
    auto lowered = ffi::wire::lower(value);
    bytes.insert(bytes.end(), lowered.begin(), lowered.end());
    corpus.add("wire", name, bytes);
}

void interface_records(Corpus& corpus) {
    using namespace ffi;
    const Participant ann{"+15551234567", "Ann Example"};
    ExportOptions bates{7, 1700000000000, 1710000000000, "Europe/Berlin",
                        Numbering{Numbering::bates{"ACME", 1, 6}}, ExhibitOptions{"A-1", "Jane Doe"},
                        PageSize::a4, true, "Matter 12", "Paralegal"};
    // Leaves the optional fields absent, the counterpart of the fully filled options above.
    ExportOptions pages{8, std::nullopt, std::nullopt, "UTC", Numbering{Numbering::pages{3}}, std::nullopt,
                        PageSize::letter, false, std::nullopt, std::nullopt};
    record(corpus, 0, "export-options-bates", bates);
    record(corpus, 0, "export-options-pages", pages);
    record(corpus, 1, "optional-text", std::optional<std::string>("/backups/00008030"));
    record(corpus, 2, "optional-bytes", std::optional<Bytes>(Bytes{0xff, 0xd8, 0xff, 0xe0}));
    // Needs more than 32 bits, so the upper half of the eight bytes is not all zero.
    record(corpus, 3, "optional-handle", std::optional<std::uint64_t>(0x7f00'0000'1001));
    record(corpus, 4, "core-error-other", CoreError{CoreError::Case::Other, "disk on fire"});
    record(corpus, 4, "core-error-cancelled", CoreError{CoreError::Case::Cancelled, {}});
    record(corpus, 5, "backup-progress", BackupProgress{42.5, 1 << 20, 12});
    record(corpus, 6, "export-phase", ExportPhase::layout);
    record(corpus, 7, "text", std::string("Europe/Berlin"));
    const LocalBackup backup{"/backups/00008030", true, "Ann's iPhone", "00008030", "iPhone14,2", "17.5", 1718000000000};
    // The same record twice: a count of 2 and then two copies back to back, with nothing between
    // them.
    record(corpus, 8, "local-backups", std::vector<LocalBackup>{backup, backup});
    record(corpus, 9, "local-backup", backup);
    record(corpus, 10, "session-summary",
           SessionSummary{"Ann's iPhone", "00008030", "F2LX", "iPhone14,2", "17.5", std::nullopt, false, 3});
    // The second participant has no name, so the list holds a present and an absent optional side
    // by side.
    record(corpus, 11, "conversations",
           std::vector<Conversation>{{1, "chat1", "Ann", "iMessage", true, {ann, {"bob@example.com", {}}}, 5, 1718000000000}});
    Message message{.id = 9, .guid = "G-1", .dateMs = 1718000000000, .sender = ann, .text = "hi \xF0\x9F\x91\x8B",
                    .service = "SMS", .attachments = {{3, "IMG_1.HEIC", "image/heic", 2048}},
                    .reactions = {{"\xE2\x9D\xA4\xEF\xB8\x8F", true, std::nullopt}}, .replyToGuid = "G-0",
                    .edited = true, .readMs = 1718000001000};
    // The second message sets three fields and leaves the rest at their defaults, which puts a
    // sparse record after a full one.
    record(corpus, 12, "messages", std::vector<Message>{message, Message{.id = 10, .guid = "G-2", .isSystem = true}});
    record(corpus, 13, "export-summary",
           ExportSummary{"/out/A-1", "/out/A-1/Messages.pdf", 4, 12, 2, 1, "ACME000001", "ACME000004", "A-1",
                         std::string(64, 'a'), false, "font missing"});
    record(corpus, 14, "connected-devices",
           std::vector<ConnectedDevice>{{"00008030", Transport::usb, true}, {"00008101", Transport::network, false}});
    record(corpus, 15, "device-info",
           DeviceInfo{"00008030", "Ann's iPhone", "F2LX", "iPhone14,2", "17.5", "21F79", true});
}

// --- What the simulated usbmuxd and lockdown answer, captured as sent. ---

class RawClient {
public:
    // Connects a plain blocking socket, bypassing the project's own client so that the bytes are
    // captured just as the simulator sent them.
    explicit RawClient(const std::string& socket_path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // std::string::copy writes no terminator. Stopping one short of the array keeps the last
        // zero from the initialisation, so the path is terminated at any length.
        socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach the simulated usbmuxd");
    }
    ~RawClient() { ::close(fd_); }

    // A short send counts as a failure and is not continued. MSG_NOSIGNAL turns a closed peer into
    // an error here; otherwise SIGPIPE would end the program.
    void send(const Bytes& bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }
    // Blocks until exactly count bytes have come. A stream socket may deliver fewer per read,
    // hence the loop; the end of the stream or a read error throws.
    Bytes receive(std::size_t count) {
        Bytes out(count);
        for (std::size_t at = 0; at < count;) {
            const ssize_t got = ::read(fd_, out.data() + at, count - at);
            if (got <= 0) throw std::runtime_error("the simulator closed");
            at += static_cast<std::size_t>(got);
        }
        return out;
    }
    // A whole usbmuxd reply (little-endian length, header included), appended to `into`.
    void usbmuxd_reply(Bytes& into) {
        Bytes header = receive(device::kUsbmuxdHeaderSize);
        const auto length = device::decode_usbmuxd_header(std::span<const std::uint8_t, 16>(header.data(), 16)).length;
        // The length in the header counts the header too, so it is taken off: a length of 500 with
        // a 16-byte header leaves 484 bytes to read. Reading the full length would block waiting
        // for bytes that belong to no reply.
        Bytes body = receive(length - device::kUsbmuxdHeaderSize);
        into.insert(into.end(), header.begin(), header.end());
        into.insert(into.end(), body.begin(), body.end());
    }
    // A whole lockdown reply (big-endian length), appended to `into`.
    void lockdown_reply(Bytes& into) {
        Bytes prefix = receive(4);
        // This length counts the body alone, so nothing is subtracted: the prefix 00 00 01 02
        // means that 258 bytes follow.
        Bytes body = receive(ntohl(*reinterpret_cast<const std::uint32_t*>(prefix.data())));
        into.insert(into.end(), prefix.begin(), prefix.end());
        into.insert(into.end(), body.begin(), body.end());
    }

private:
    int fd_ = -1;
};

// The value is used only together with a key and is moved into the dictionary, which owns it from
// then on.
device::Plist usbmuxd_request(const char* type, const char* key = nullptr, device::Plist value = nullptr) {
    auto body = device::plist_dict();
    device::plist_set(body.get(), "MessageType", device::plist_string(type));
    if (key) device::plist_set(body.get(), key, std::move(value));
    return body;
}

// The answers of one device listing: the list, then one pair record per entry.
Bytes listing(simphone::Simulator& sim, const std::vector<std::string>& udids) {
    // A fresh connection for each listing, with tags counted from 1 again.
    RawClient client(sim.socket_path());
    Bytes answers;
    std::uint32_t tag = 1;
    client.send(device::encode_usbmuxd_message(tag++, usbmuxd_request("ListDevices").get()));
    // Each request is answered before the next is sent, so the replies land in answers in the
    // order of the requests.
    client.usbmuxd_reply(answers);
    for (const auto& udid : udids) {
        client.send(device::encode_usbmuxd_message(
            tag++, usbmuxd_request("ReadPairRecord", "PairRecordID", device::plist_string(udid)).get()));
        client.usbmuxd_reply(answers);
    }
    return answers;
}

// The simulator's entries are changed between captures, so the order matters: each seed shows the
// list as it stood at that moment.
void usbmuxd_and_lockdown(Corpus& corpus) {
    const auto ids = simphone::PairingIdentities::generate();
    const std::string paired = "00008030-001A2B3C4D5E802E";
    const std::string unpaired = "00008101-000A1B2C3D4E5F60";
    simphone::Simulator sim;
    sim.add_paired_phone({7, paired, "USB"}, ids);
    // Holds the host id HOST-1, which the last StartSession below sends again.
    corpus.add("plist", "pair-record", simphone::pair_record_xml(ids, "HOST-1", "BUID-1"));
    corpus.add("usbmuxd", "one-paired-phone", listing(sim, {paired}));
    // Lists the paired phone a second time, now over the network, followed by a phone that was not
    // paired and an entry with an empty identifier.
    sim.add_entry({8, paired, "Network", {0x10, 0x02, 0xf2, 0x7e, 192, 168, 1, 20}});
    sim.add_entry({9, unpaired, "USB"});
    sim.add_entry({10, "", "USB", {}, true});
    // Asks for the unpaired phone's record as well, so the capture includes the answer given when
    // there is none.
    corpus.add("usbmuxd", "mixed-list", listing(sim, {paired, unpaired}));
    sim.clear_entries();
    // No identifiers to ask about, so the seed is the single reply to ListDevices.
    corpus.add("usbmuxd", "empty-list", listing(sim, {}));

    sim.with_phone(paired, simphone::set_sample_details);
    // The entries were cleared above; Connect below needs device 7 in the list again.
    sim.add_entry({7, paired, "USB"});
    RawClient client(sim.socket_path());
    // The answer to Connect gets a buffer of its own that is not stored, so the lockdown seed
    // starts with the first lockdown message.
    Bytes connected;
    auto connect = usbmuxd_request("Connect", "DeviceID", device::plist_uint(7));
    // The port travels as a number whose bytes are in network order: 62078 is 0xF27E, which a
    // little-endian machine sends as 0x7EF2, that is 32498.
    device::plist_set(connect.get(), "PortNumber", device::plist_uint(htons(62078)));
    client.send(device::encode_usbmuxd_message(1, connect.get()));
    // Must be read before any lockdown request: from here on the same socket carries the phone's
    // own stream, with the other framing.
    client.usbmuxd_reply(connected);
    Bytes answers;
    // Sends one request over the connected socket and appends the reply to answers, so six calls
    // make one seed of six messages. Key and HostID are left out unless given.
    auto lockdown_request = [&](const char* name, std::optional<std::string> key, const char* host_id = nullptr) {
        auto body = device::plist_dict();
        device::plist_set(body.get(), "Label", device::plist_string("Dellmorrow"));
        device::plist_set(body.get(), "Request", device::plist_string(name));
        if (key) device::plist_set(body.get(), "Key", device::plist_string(*key));
        if (host_id) device::plist_set(body.get(), "HostID", device::plist_string(host_id));
        Bytes xml = device::plist_to_xml_bytes(body.get());
        // Lockdown puts a big-endian length in front of the XML, counting the XML alone.
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(xml.size()));
        Bytes framed(reinterpret_cast<const std::uint8_t*>(&length), reinterpret_cast<const std::uint8_t*>(&length) + 4);
        framed.insert(framed.end(), xml.begin(), xml.end());
        client.send(framed);
        client.lockdown_reply(answers);
    };
    lockdown_request("QueryType", std::nullopt);
    lockdown_request("GetValue", "DeviceName");
    lockdown_request("GetValue", "ProductVersion");
    // A key the phone does not know, next to two ordinary ones.
    lockdown_request("GetValue", "NoSuchKey");
    lockdown_request("StartSession", std::nullopt, "UNKNOWN-HOST");
    // Placed last because a started session can call for TLS, which RawClient does not speak.
    lockdown_request("StartSession", std::nullopt, "HOST-1");
    corpus.add("lockdown", "lockdown-session", answers);
}

// --- What the simulated phone's backup service sends during a backup. ---

void device_link_greeting(Corpus& corpus) {
    // The simulated phone writes into one end and the other is read back, so the seed gets the
    // real framing without a server or a thread.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    std::atomic<bool> stopping{false};
    Bytes sent;
    {
        // Lives in an inner scope because the read loop below ends when the other end is closed;
        // were the connection still open, the loop would wait forever. Nobody reads while the
        // three messages are written, so they have to fit the socket's buffer.
        simphone::Connection phone(fds[1], stopping, -1);
        auto message = [](std::initializer_list<device::Plist> items) {
            auto array = device::plist_array();
            // The elements of an initializer_list are const and cannot be moved out, so each node
            // is copied and the copy is handed to the array.
            for (auto& item : items) device::plist_append(array.get(), device::Plist(plist_copy(item.get())));
            return array;
        };
        auto exchange = message({device::plist_string("DLMessageVersionExchange"), device::plist_uint(300),
                                 device::plist_uint(0)});
        auto ready = message({device::plist_string("DLMessageDeviceReady")});
        auto status = device::plist_dict();
        device::plist_set(status.get(), "ErrorCode", device::plist_uint(0));
        device::plist_set(status.get(), "ProtocolVersion", device::Plist(plist_new_real(2.1)));
        // Built by hand so that the status dictionary can be moved in instead of copied.
        auto hello = device::plist_array();
        device::plist_append(hello.get(), device::plist_string("DLMessageProcessMessage"));
        device::plist_append(hello.get(), std::move(status));
        // In the order of a real greeting: version exchange, device ready, then the answer to the
        // hello.
        phone.send_binary_plist(exchange.get());
        phone.send_binary_plist(ready.get());
        phone.send_binary_plist(hello.get());
    }
    std::uint8_t buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) sent.insert(sent.end(), buffer, buffer + got);
    ::close(fds[0]);
    // Filed under lockdown because that harness reads its input a second time as device link
    // messages.
    corpus.add("lockdown", "device-link-greeting", sent);
}

// Plays the script against the engine, as the backup operation drives it,
// and keeps every byte that the phone sent.
Bytes phone_stream(std::vector<simphone::backup::Step> script) {
    fixtures::TempDir root("qv-seeds");
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    // Declared before phone_side, whose thread uses it by reference. A future from std::async
    // waits in its destructor, so the thread has ended before the phone is destroyed, even when
    // something throws.
    simphone::backup::Phone phone(std::move(script));
    // Runs on its own thread because both sides block: the phone waits for the engine's answers
    // and the engine for the phone's next bytes. Closing its end afterwards is what lets the loop
    // below see the end of the stream.
    auto phone_side = std::async(std::launch::async, [&phone, fd = fds[1]] {
        simphone::backup::SocketIo io(fd);
        phone.play(io);
        ::close(fd);
    });
    device::ProgressDelegate delegate(device::BackupFolder(root.path(), "UDID"),
                                      std::make_shared<const std::function<void(const device::Progress&)>>(
                                          [](const device::Progress&) {}));
    // The same identifier as in the backup engine harness, so the recorded paths under UDID/ match
    // when the seed is replayed there.
    device::BackupEngine engine(delegate, "UDID", std::string("UDID"));
    engine.start();
    Bytes received;
    std::vector<std::uint8_t> buffer(1 << 16);
    // A flag ends the loop, since a break inside the switch leaves the switch alone.
    for (bool done = false; !done;) {
        switch (engine.step()) {
        case device::BackupEngine::Step::Send: {
            // The result of the send is ignored: if the phone has hung up, the next read reports
            // it as the end of input.
            auto out = engine.take_output();
            (void)::send(fds[0], out.data(), out.size(), MSG_NOSIGNAL);
            break;
        }
        case device::BackupEngine::Step::NeedInput: {
            const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
            if (n <= 0) {
                // The loop goes on after this, because the engine still has to settle its result
                // and reach Done.
                engine.end_of_input();
                break;
            }
            // Kept before the engine sees it, so the seed is the stream exactly as it arrived,
            // whatever the engine makes of it.
            received.insert(received.end(), buffer.begin(), buffer.begin() + n);
            engine.feed(std::span(buffer).first(static_cast<std::size_t>(n)));
            break;
        }
        case device::BackupEngine::Step::Done: done = true; break;
        }
    }
    ::close(fds[0]);
    // Our end is closed first, so a phone still waiting for an answer sees the connection end
    // instead of blocking this call. get() also rethrows what the phone's thread threw.
    phone_side.get();
    return received;
}

void backup_streams(Corpus& corpus) {
    using namespace simphone::backup;
    // Goes through the requests of a complete backup. The upload mixes a normal file, one that
    // becomes unreadable and an empty one, and UDID/none and UDID/missing name paths that no step
    // creates, so the failure answers are exchanged too.
    corpus.add("backup_engine", "full-backup",
               phone_stream({{FreeSpace{}, std::nullopt},
                             {CreateDir{"UDID/Snapshot"}, std::nullopt},
                             {Upload{{{"UDID/Snapshot/ab/ab01", std::string(700, 'a')},
                                      {"UDID/Snapshot/cd/cd02", "", FileEnd::unreadable, {}, "file vanished"},
                                      {"UDID/Snapshot/empty", "", FileEnd::success}},
                                     256},
                              10.0},
                             {PurgeDiskSpace{}, 20.0},
                             {List{"UDID/Snapshot"}, 50.0},
                             {Download{{"UDID/Snapshot/ab/ab01", "UDID/none"}}, 60.0},
                             {Move{{{"UDID/Snapshot/ab/ab01", "UDID/ab01"}}}, 70.0},
                             {Copy{"UDID/ab01", "UDID/ab02"}, 80.0},
                             {Remove{{"UDID/Snapshot", "UDID/missing"}}, 90.0},
                             {Finish{0, std::nullopt}, 100.0}}));
    // One file arrives and then the phone ends with error 208 and a text, so the result is a
    // failure after work was done.
    corpus.add("backup_engine", "refused-backup",
               phone_stream({{Upload{{{"UDID/Status.plist", "status", {}}}}, std::nullopt},
                             {Finish{208, std::string("Device locked")}, std::nullopt}}));
    // Ends without a Finish, so no final status arrives.
    corpus.add("backup_engine", "disconnect",
               phone_stream({{FreeSpace{}, 1.0}, {Disconnect{"the user cancelled"}, std::nullopt}}));
    // A move whose name holds a NUL, which the property-list library aborts on.
    using namespace std::string_literals;
    // The s suffix matters: it makes a string of the literal's full length, while a conversion
    // from a plain literal would stop at the NUL inside the name.
    const std::string move = "<plist><array><string>DLMessageMoveItems</string>"
                             "<dict><key>UDID/a\0b</key><string>UDID/c</string></dict><dict/></array></plist>"s;
    // The length is big-endian and the text is 127 bytes long, so the last byte can hold it. From
    // 256 bytes on the cast would cut it and the other three bytes would be needed.
    Bytes framed{0, 0, 0, static_cast<std::uint8_t>(move.size())};
    framed.insert(framed.end(), move.begin(), move.end());
    // UDID/a is uploaded first because it is what the move's name becomes when cut at its NUL; a
    // reader that cuts there would find a real file to move.
    corpus.add("backup_engine", "nul-in-move-name",
               phone_stream({{Upload{{{"UDID/a", "moved", {}}}}, std::nullopt}, {Raw{framed}, std::nullopt}}));
}

// --- Export: the writer's file and the finished file. ---

void pdf_files(Corpus& corpus) {
    const std::string raw = pdf::testing::writer_like_pdf();
    corpus.add("pdf", "writer", as_bytes(raw));
    // Objects are numbered by their place in the list, so 3 0 R is the stream. The values go
    // through the lexical forms: signed and bare-point numbers, a name with #20 for a space, a
    // string with escaped brackets and the octal \101, and a hex string.
    const std::string strings = pdf::testing::classic_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /Names << /JavaScript 3 0 R >> /OpenAction << /S /Launch >> >>",
         "<< /Type /Pages /Kids [] /Count 0 /N [1 -2 +3 4.5 -.5 /A#20B (a\\(b\\)\\n\\101) <48656c6c6f>] >>",
         "<< /Length 2 >>\nstream\r\nab\r\nendstream"},
        "/Root 1 0 R /ID [<00> <00>]");
    corpus.add("pdf", "syntax", as_bytes(strings));

    // std::tmpfile gives files that vanish once closed, so nothing has to be cleaned up.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    if (!in || !out) throw std::runtime_error("no temporary file");
    std::fwrite(raw.data(), 1, raw.size(), in);
    pdf::PdfInfo info{.title = "Messages with Ann", .creator = "Quorvance 0.1.0", .author = "Ann"};
    if (!pdf::finish_document(in, out, info, true)) throw std::runtime_error("cannot finish the PDF seed");
    // The stream was written last, and C requires a flush or a reposition before it is read; the
    // seek then goes back to the start.
    std::fflush(out);
    std::fseek(out, 0, SEEK_SET);
    Bytes finished;
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) finished.insert(finished.end(), buffer, buffer + n);
    std::fclose(in);
    std::fclose(out);
    corpus.add("pdf", "finished", finished);

    // A nested tree in which page 5 is listed twice under node 4. The counts agree with that: node
    // 4 has 2, and with page 3 the root has 3, though just two page objects exist.
    const std::string pages = pdf::testing::classic_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Pages /Kids [5 0 R 5 0 R] /Parent 2 0 R /Count 2 >>",
         "<< /Type /Page /Parent 4 0 R >>"},
        "/Root 1 0 R");
    corpus.add("pdf", "page-tree", as_bytes(pages));
}

// Texts to lay out and draw: a style byte, a width byte, then the heading,
// the page label and the messages separated by 0x1E, spans by 0x1F.
void drawn_texts(Corpus& corpus) {
    using namespace std::string_literals;
    // The braces build a string of exactly two characters, the style and the width, before the
    // texts are appended.
    auto add = [&](const std::string& name, std::uint8_t style, std::uint8_t width, const std::string& texts) {
        corpus.add("text_draw", name, as_bytes(std::string{static_cast<char>(style), static_cast<char>(width)} + texts));
    };
    // The middle literal is split after \x1E because a hex escape takes as many digits as it can:
    // followed directly by the A of "A longer" it would read as \x1EA.
    add("plain", 0x80, 120,
        "Messages with Ann\x1EQV000001\x1E#1  Ann  \xC2\xB7  Mar 4, 2025\x1FLunch at noon?\x1E" "A longer message that "
        "wraps over several lines of the bubble, with https://example.com/a/very/long/link/that/breaks");
    // Arabic heading, empty page label, a thumb with a skin tone, a family joined by zero-width
    // joiners, a soft hyphen, a zero-width space and a Chinese span: places where letters, bytes
    // and drawn shapes do not match one to one.
    add("scripts", 0x2B, 60,
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 heading\x1E\x1E\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD family "
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\x1Esoft\xC2\xADhyphen "
        "zero\xE2\x80\x8Bwidth\x1F\xE4\xBD\xA0\xE5\xA5\xBD");
    // Noncharacters such as U+FFFF, U+FDD0 and U+FFFE, the highest code point U+10FFFF, and then
    // bytes that are not UTF-8: an encoded surrogate, an overlong slash, stray bytes and a
    // sequence cut off at the end.
    add("refused", 0xC5, 90,
        "title \xEF\xBF\xBF\x1EQV\xEF\xB7\x90\x1E" "before \xEF\xBF\xBE after\x1E\xF4\x8F\xBF\xBF\x1F\xED\xA0\x80 "
        "surrogate \xC0\xAF overlong \x80\xFF cut \xE2\x82"s);
    // The s suffixes keep the NULs, which would otherwise end the texts early. The last message is
    // a single NUL.
    add("nul", 0x01, 200, "heading\0with NUL\x1E\x1E" "a\0b\0\nc\x1E\0"s);
}

// Mount tables as the kernel lists them: a machine's, one with escaped
// paths, optional fields and mounts stacked on one point, and one with a
// line cut short.
void mount_tables(Corpus& corpus) {
    // Each line carries one optional field, shared:N, before the lone hyphen that ends the
    // optional part. The file system type and the source come after that hyphen, so they have no
    // fixed column.
    corpus.add("mount_table", "machine",
               as_bytes(std::string("22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
                                    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
                                    "24 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=4096k,mode=755\n"
                                    "30 22 8:17 / /data rw,relatime shared:9 - ext4 /dev/sdb1 rw\n"
                                    "31 22 0:26 / /run rw,nosuid,nodev,noexec,relatime shared:11 - tmpfs tmpfs rw\n")));
    // \040, \011 and \134 are the kernel's escapes for space, tab and backslash, so the second
    // mount point is /mnt/a\b. Mount 51 names 50 as its parent and lies over it on /stack although
    // it is listed first, so the ids and not the line order tell which is on top. An empty line
    // and a last line without a newline are included as well.
    corpus.add("mount_table", "escapes-and-stacks",
               as_bytes(std::string("22 1 254:0 / / rw - ext4 /dev/vda1 rw\n"
                                    "40 22 8:17 /backups/with\\040space\\011tab /mnt/a\\134b rw shared:2 master:1 "
                                    "propagate_from:3 unbindable - ext4 /dev/sdb1 rw\n"
                                    "\n"
                                    "51 50 0:60 / /stack rw - tmpfs t rw\n"
                                    "50 22 8:17 /backups /stack rw - ext4 /dev/sdb1 rw\n"
                                    "52 51 8:17 /backups/b/3d /stack/x rw - ext4 /dev/sdb1 rw")));
    corpus.add("mount_table", "line-cut-short",
               as_bytes(std::string("22 1 254:0 / / rw - ext4 /dev/vda1 rw\n"
                                    "60 22 0:61 / /cut rw shared:4\n"
                                    "61 22 0:62 / /after rw - tmpfs t rw\n")));
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the corpus folder; a wrong call returns 2, which sets it apart from a
    // failed run.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    // The generators do not depend on each other's seeds, but the first exception ends the run
    // with 1, and seeds written before it stay on disk.
    try {
        Corpus corpus(argv[1]);
        keybags(corpus);
        archived_records(corpus);
        manifests(corpus);
        nested_lists(corpus);
        dates(corpus);
        message_bodies(corpus);
        interface_records(corpus);
        usbmuxd_and_lockdown(corpus);
        device_link_greeting(corpus);
        backup_streams(corpus);
        pdf_files(corpus);
        drawn_texts(corpus);
        mount_tables(corpus);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qv_fuzz_seeds: %s\n", failure.what());
        return 1;
    }
    return 0;
}
