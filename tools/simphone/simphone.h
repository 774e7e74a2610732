// A simulated iPhone behind a simulated usbmuxd, for the device tests.
//
// It listens on a Unix socket in a temporary folder and speaks the usbmuxd
// and lockdown protocols with framing code of its own (it shares none with
// the client under test). Everything is scriptable: the device list, the pair
// records, each phone's lockdown values and refusals, and further services on
// further ports. It records every request and every connection opened and
// closed, so that tests can check what the client asked and that it left
// nothing open.
//
// A connection counts as closed only when the simulator has seen the client
// close it: after a refusal or a finished service the simulator keeps its
// side open until the client goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <sys/uio.h>
#include <plist/plist.h>

#include "simphone/certificates.h"

namespace simphone {

using Bytes = std::vector<std::uint8_t>;

// An owned property list node.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// A string node's text; empty for anything else (or nothing).
std::string text_of(plist_t node);
// A dictionary's keys in their order; none for anything else.
std::vector<std::string> keys_of(plist_t dict);

// One connection accepted by the simulated usbmuxd, as a service sees it
// after "Connect": plain bytes, or TLS once `start_tls` has run.
class Connection {
public:
    Connection(int fd, const std::atomic<bool>& stopping, int stop_fd);
    ~Connection();

    int id() const { return id_; }
    // False once the peer has closed, the simulator is stopping or a write failed.
    bool send_all(const void* data, std::size_t size);
    // The pieces in order, in one call on a plain connection.
    bool send_gathered(std::span<const iovec> parts);
    bool receive_exact(void* data, std::size_t size);

    // Lockdown's framing: 4-byte big-endian length, XML property list.
    bool send_xml_plist(plist_t node);
    Plist receive_xml_plist();
    // The device link's framing: 4-byte big-endian length, binary property list.
    bool send_binary_plist(plist_t node);
    Plist receive_binary_plist();

    // Runs the server side of TLS with `identity`; when `client_root` is set,
    // the client must present a certificate issued by it.
    bool start_tls(const Identity& identity, const std::optional<std::string>& client_root);

    // Sends nothing more: the peer reads the end of the stream.
    void stop_sending();
    // Blocks until the peer closes (or the simulator stops), discarding input.
    void wait_until_peer_closes();
    bool peer_closed() const { return peer_closed_; }

private:
    friend class Simulator;
    bool wait_readable();
    long read_some(void* data, std::size_t size);

    int fd_;
    int id_ = 0;
    const std::atomic<bool>& stopping_;
    int stop_fd_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    bool peer_closed_ = false;
};

// One usbmuxd device-list entry.
struct Entry {
    std::uint32_t device_id = 0;
    std::string udid;
    std::string connection_type = "USB";  // "USB", "Network" or any other kind
    Bytes network_address;
    bool malformed = false;  // sent without "SerialNumber"
};

// Something that happened, in order.
struct Event {
    enum class Kind { Opened, Closed, Request };
    Kind kind;
    int connection = 0;
    std::string channel;  // "usbmuxd", "lockdown", or "port N"
    std::string name;     // MessageType or Request
    std::vector<std::string> keys;  // the request's keys, in order
    std::string xml;      // the request as XML
};

// How the simulated lockdown answers one GetValue.
struct ValueAnswer {
    Plist value;  // answered under "Value" when set
    std::string error;  // answered as "Error" when not empty
    bool hang = false;  // never answered
};

// A lockdown request handler added by a test or a later service: gives the
// answer, or null to send nothing.
using LockdownHandler = std::function<Plist(Connection&, plist_t request)>;
// A service on a port of the phone.
using ServiceHandler = std::function<void(Connection&)>;

class Phone {
public:
    explicit Phone(std::string udid);

    const std::string udid;
    // The certificate and key that the phone's TLS server presents.
    Identity tls_identity;
    // When set, the session's TLS requires a client certificate issued by it.
    std::optional<std::string> trusted_root;
    std::set<std::string> trusted_host_ids;
    // When not empty, StartSession is refused with this error.
    std::string session_refusal;
    // GetValue answers by (domain, key); the domain is empty when none is sent.
    std::map<std::pair<std::string, std::string>, ValueAnswer> values;
    std::map<std::string, LockdownHandler> lockdown_handlers;
    std::map<std::uint16_t, ServiceHandler> services;

    void set_value(const std::string& domain, const std::string& key, Plist value);
    void set_string(const std::string& key, const std::string& value) { set_value("", key, string(value)); }
    void set_value_error(const std::string& domain, const std::string& key, std::string error);
    void hang_on_value(const std::string& domain, const std::string& key);

    static Plist string(const std::string& s);
    static Plist boolean(bool b);
    static Plist integer(std::uint64_t n);
};

// The facts that the device tests' phone reports: "Ada's iPhone", an
// iPhone14,5 with serial F2LXK0ABCDEF on 17.4.1 (21E237) that encrypts its
// backups.
void set_sample_details(Phone& phone);

class Simulator {
public:
    // Creates a temporary folder and listens on its "usbmuxd" socket.
    Simulator();
    // Listens on `socket_path` instead, which must not exist yet; the socket
    // is removed again when the simulator goes.
    explicit Simulator(std::string socket_path);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::string socket_path() const { return socket_path_; }
    const std::string& folder() const { return folder_; }

    // The not-running mode: the socket goes away; connections fail.
    void stop_listening();

    // --- usbmuxd state (every call is safe while clients are connected) ---
    void add_entry(Entry entry);
    void clear_entries();
    void set_pair_record(const std::string& udid, Bytes data);
    void remove_pair_record(const std::string& udid);
    std::optional<Bytes> pair_record(const std::string& udid);
    // usbmuxd's "Number" answer to SavePairRecord (0 = success).
    void set_save_result(std::uint64_t number);
    // usbmuxd never answers requests of this MessageType.
    void hang_on_usbmuxd(std::string message_type);

    // Changes the phone behind a udid (made on first use) while no request
    // is being served.
    void with_phone(const std::string& udid, const std::function<void(Phone&)>& change);

    // A paired phone: a list entry, its pair record in usbmuxd, and a phone
    // that trusts the record's host and serves TLS with its device identity.
    void add_paired_phone(const Entry& entry, const PairingIdentities& ids, const std::string& host_id = "HOST-1",
                          const std::string& system_buid = "BUID-1");

    // --- what was seen ---
    std::vector<Event> events();
    std::vector<Event> requests(const std::string& channel);
    int connections_opened();
    // Waits (bounded) until every connection opened so far has been closed by the client.
    bool wait_until_all_closed(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Waits (bounded) until a request of that channel and name has been seen.
    bool wait_for_request(const std::string& channel, const std::string& name,
                          std::chrono::milliseconds limit = std::chrono::seconds(5));
    void record_request(const Connection& connection, const std::string& channel, plist_t request);

private:
    void accept_loop();
    void serve(std::unique_ptr<Connection> connection);
    bool serve_usbmuxd_request(Connection& c, std::uint32_t tag, plist_t request, bool& tunnel_opened);
    void serve_lockdown(Connection& c, const std::string& udid);
    bool send_usbmuxd(Connection& c, std::uint32_t tag, plist_t body);
    void record(Event event);

    std::string folder_;
    std::string socket_path_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
    std::set<int> live_fds_;
    std::vector<Entry> entries_;
    std::map<std::string, Bytes> pair_records_;
    std::map<std::string, std::unique_ptr<Phone>> phones_;
    std::string buid_ = "SIM-SYSTEM-BUID";
    std::uint64_t save_result_ = 0;
    std::set<std::string> usbmuxd_hangs_;
    std::vector<Event> events_;
    int next_connection_ = 1;
    int open_ = 0;
    int opened_ = 0;
};

}  // namespace simphone
