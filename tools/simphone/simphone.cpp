/*
 * Simulates a usbmuxd socket and the phones behind it, so that a client can talk to them without
 * hardware. One thread accepts connections and gives each its own worker, which answers framed
 * usbmuxd requests until a Connect turns the connection into a tunnel to lockdown or to a service
 * handler. Lockdown answers come from the Phone's stored values and handlers, and a StartSession
 * that is granted moves the connection to TLS. Workers and the test's own calls share phones,
 * entries, pair records and the event log under mutex_; blocking waits and handlers run without
 * it. Each new event wakes the wait functions, and a stop pipe wakes the polls when the simulator
 * ends.
 */
#include "simphone/simphone.h"

#include "simphone/backup_script.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace simphone {
namespace {

constexpr std::uint16_t kLockdownPort = 62078;
// 16 MiB, checked against a length sent by the peer before a buffer of that size is allocated.
constexpr std::uint32_t kMessageCap = 16u << 20;

std::uint32_t read_le(const std::uint8_t* p) {
    // Each byte is widened before the shift, since a plain byte would be promoted to a signed int
    // and shifting it by 24 could reach the sign bit. Bytes 2C 01 00 00 give 300.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void write_le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string string_item(plist_t dict, const char* key) {
    return text_of(dict ? plist_dict_get_item(dict, key) : nullptr);
}

// Unlike string_item, which turns a missing item into an empty string, this keeps a missing number
// apart from 0.
std::optional<std::uint64_t> uint_item(plist_t dict, const char* key) {
    plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    std::uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return v;
}

std::string to_xml(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

Plist result_message(std::uint64_t number) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "MessageType", plist_new_string("Result"));
    plist_dict_set_item(dict, "Number", plist_new_uint(number));
    return Plist(dict);
}

Plist lockdown_answer(const std::string& request) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Request", plist_new_string(request.c_str()));
    return Plist(dict);
}

Plist lockdown_error(const std::string& request, const std::string& error) {
    Plist dict = lockdown_answer(request);
    plist_dict_set_item(dict.get(), "Error", plist_new_string(error.c_str()));
    return dict;
}

}  // namespace

// A null node or another type gives an empty string, so callers can pass the result of a lookup
// straight in.
std::string text_of(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
    char* s = nullptr;
    plist_get_string_val(node, &s);
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

// Keeps the order of the dictionary's iterator, which the "Pair" handler relies on when it
// compares key lists. Null or a node of another type gives an empty list.
std::vector<std::string> keys_of(plist_t dict) {
    std::vector<std::string> keys;
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        // A null key marks the end of the iteration.
        if (!key) break;
        keys.emplace_back(key);
        std::free(key);
    }
    std::free(it);
    return keys;
}

// --- Connection ---

Connection::Connection(int fd, const std::atomic<bool>& stopping, int stop_fd)
    : fd_(fd), stopping_(stopping), stop_fd_(stop_fd) {}

Connection::~Connection() {
    // SSL_set_fd leaves the descriptor open when the SSL object is freed, so it is closed
    // separately, and after it.
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    ::close(fd_);
}

bool Connection::wait_readable() {
    // Bytes that OpenSSL has already decrypted are no longer in the socket, so poll would not
    // report them and could wait forever.
    if (ssl_ && SSL_pending(ssl_) > 0) return true;
    // The wait has no time limit; the stop pipe in the second slot is what ends it when the
    // simulator is destroyed.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
        if (stopping_) return false;
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (fds[1].revents) return false;
        // Matches a hang-up or error as well as data, so that the read that follows finds out
        // about it.
        if (fds[0].revents) return true;
    }
}

// Returns a positive count or -1, never 0. The -1 covers both a stop and a lost peer; peer_closed_
// is set just for the latter, and serve uses it to decide whether to log a Closed event. The size
// must not be 0, as a recv of nothing would look like an end of stream.
long Connection::read_some(void* data, std::size_t size) {
    if (!wait_readable()) return -1;
    if (ssl_) {
        // Can block although poll reported data, when only part of a TLS record has arrived. The
        // simulator's destructor shuts the socket down to end such a read.
        int n = SSL_read(ssl_, data, static_cast<int>(size));
        if (n > 0) return n;
        int err = SSL_get_error(ssl_, n);
        // The OpenSSL error queue belongs to the thread; an entry left in it could spoil a later
        // SSL_get_error. So it is emptied after the error has been read.
        ERR_clear_error();
        if (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SYSCALL || err == SSL_ERROR_SSL) peer_closed_ = true;
        return -1;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, data, size, 0);
        if (n > 0) return n;
        if (n < 0 && errno == EINTR) continue;
        peer_closed_ = true;
        return -1;
    }
}

// Collects short reads: a 16-byte header may come as 10 bytes and then 6. On false the buffer may
// be partly filled. A size of 0 succeeds without reading.
bool Connection::receive_exact(void* data, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        long n = read_some(p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Connection::send_all(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        long n;
        if (ssl_) {
            n = SSL_write(ssl_, p, static_cast<int>(size));
            if (n <= 0) {
                ERR_clear_error();
                return false;
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE.
            n = ::send(fd_, p, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Under TLS every part has to pass through SSL_write, one after the other; a plain connection
// hands the whole list to the socket. Either way the peer sees one stream of bytes in the order of
// the parts.
bool Connection::send_gathered(std::span<const iovec> parts) {
    if (ssl_) {
        for (const iovec& part : parts)
            if (!send_all(part.iov_base, part.iov_len)) return false;
        return true;
    }
    return backup::send_gathered(fd_, parts);
}

namespace {
bool send_prefixed(Connection& c, const char* bytes, std::uint32_t length) {
    // Big-endian, unlike the usbmuxd header: a length of 300 goes out as 00 00 01 2C.
    std::uint8_t prefix[4] = {std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                              std::uint8_t(length)};
    return c.send_all(prefix, 4) && c.send_all(bytes, length);
}

// An empty Plist stands for a closed connection, a stop, a length out of range and a payload that
// does not parse; serve_lockdown ends on each of them.
Plist receive_prefixed(Connection& c) {
    std::uint8_t prefix[4];
    if (!c.receive_exact(prefix, 4)) return nullptr;
    std::uint32_t length = std::uint32_t(prefix[0]) << 24 | std::uint32_t(prefix[1]) << 16 |
                           std::uint32_t(prefix[2]) << 8 | prefix[3];
    if (length == 0 || length > kMessageCap) return nullptr;
    std::vector<char> payload(length);
    if (!c.receive_exact(payload.data(), length)) return nullptr;
    plist_t node = nullptr;
    // Detects the format itself, which is why the XML and the binary receive methods can share
    // this function.
    plist_from_memory(payload.data(), length, &node);
    return Plist(node);
}
}  // namespace

bool Connection::send_xml_plist(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    bool ok = send_prefixed(*this, xml, length);
    plist_to_xml_free(xml);
    return ok;
}

Plist Connection::receive_xml_plist() { return receive_prefixed(*this); }

bool Connection::send_binary_plist(plist_t node) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    bool ok = send_prefixed(*this, bin, length);
    plist_to_bin_free(bin);
    return ok;
}

Plist Connection::receive_binary_plist() { return receive_prefixed(*this); }

// Runs the server side of the handshake on the open socket. Has to be called after the last plain
// message is sent, since from here on reads and writes use ssl_. With a client_root the client
// must present a certificate that chains to it; without one no certificate is asked for.
bool Connection::start_tls(const Identity& identity, const std::optional<std::string>& client_root) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) return false;
    BIO* cert_bio = BIO_new_mem_buf(identity.certificate.data(), static_cast<int>(identity.certificate.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO_free(cert_bio);
    BIO* key_bio = BIO_new_mem_buf(identity.private_key.data(), static_cast<int>(identity.private_key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    BIO_free(key_bio);
    bool ok = cert && key && SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    // The context took its own references, so these can go, whether or not the calls above worked;
    // freeing null is harmless.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (ok && client_root) {
        BIO* root_bio = BIO_new_mem_buf(client_root->data(), static_cast<int>(client_root->size()));
        X509* root = PEM_read_bio_X509(root_bio, nullptr, nullptr, nullptr);
        BIO_free(root_bio);
        ok = root && X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_), root) == 1;
        X509_free(root);
        // SSL_VERIFY_PEER alone would let a client through that sends no certificate.
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    if (!ok) {
        ERR_clear_error();
        return false;
    }
    // Set before the handshake, so after a failed SSL_accept the destructor still frees it.
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    const bool accepted = SSL_accept(ssl_) == 1;
    ERR_clear_error();
    return accepted;
}

// Ends the sending direction alone: the TLS close notice goes out first, as it can't follow the
// shutdown, and the client's bytes can still be read.
void Connection::stop_sending() {
    if (ssl_) {
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_WR);
}

// Drops whatever still arrives, reading the raw socket because the contents no longer matter.
// Returns with peer_closed_ unset if the simulator stops first.
void Connection::wait_until_peer_closes() {
    char sink[4096];
    for (;;) {
        if (!wait_readable()) return;
        ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        peer_closed_ = true;
        return;
    }
}

// --- Phone ---

Phone::Phone(std::string udid_) : udid(std::move(udid_)) {}

// Replaces an earlier answer for the same pair, including an error or a hang. Use an empty domain
// for requests without one: string_item gives "" for a missing Domain.
void Phone::set_value(const std::string& domain, const std::string& key, Plist value) {
    ValueAnswer answer;
    answer.value = std::move(value);
    values[{domain, key}] = std::move(answer);
}

void Phone::set_value_error(const std::string& domain, const std::string& key, std::string error) {
    ValueAnswer answer;
    answer.error = std::move(error);
    values[{domain, key}] = std::move(answer);
}

// serve_lockdown then leaves the request unanswered and holds the connection until the client
// closes it.
void Phone::hang_on_value(const std::string& domain, const std::string& key) {
    ValueAnswer answer;
    answer.hang = true;
    values[{domain, key}] = std::move(answer);
}

Plist Phone::string(const std::string& s) { return Plist(plist_new_string(s.c_str())); }
Plist Phone::boolean(bool b) { return Plist(plist_new_bool(b)); }
Plist Phone::integer(std::uint64_t n) { return Plist(plist_new_uint(n)); }

void set_sample_details(Phone& phone) {
    phone.set_string("DeviceName", "Ada's iPhone");
    phone.set_string("SerialNumber", "F2LXK0ABCDEF");
    phone.set_string("ProductType", "iPhone14,5");
    phone.set_string("ProductVersion", "17.4.1");
    phone.set_string("BuildVersion", "21E237");
    phone.set_value("com.apple.mobile.backup", "WillEncrypt", Phone::boolean(true));
}

// --- Simulator ---

Simulator::Simulator() : Simulator(std::string()) {}

Simulator::Simulator(std::string socket_path) {
    // The TLS server writes with write(2); a client that goes away must not
    // end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/simphone-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("simphone: cannot create a temporary folder");
    folder_ = pattern;
    socket_path_ = socket_path.empty() ? folder_ + "/usbmuxd" : std::move(socket_path);
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("simphone: pipe");
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("simphone: cannot listen on " + socket_path_);
    // Started last: the thread uses the listening socket and the stop pipe at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The flag and the pipe end the waits, and the acceptor is joined first so that
// no worker can be added after the list is taken. Then the workers are joined, and after that the
// descriptors they poll are closed.
Simulator::~Simulator() {
    stopping_ = true;
    // No reader takes this byte out, so the pipe stays readable and wakes every poll, including
    // those that start later.
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], "x", 1);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Taken out so that the joins happen without the lock: each worker needs mutex_ at the end
        // of serve, and joining while holding it would deadlock.
        workers.swap(workers_);
        // Unblocks a worker that is inside a blocking TLS read or handshake.
        for (int fd : live_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& w : workers) w.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::unlink(socket_path_.c_str());
    std::error_code ignored;
    // A socket path given by the caller may lie outside this folder, hence the separate unlink
    // above.
    std::filesystem::remove_all(folder_, ignored);
}

// Removes just the name: new clients can't find the socket, while open connections go on as
// before.
void Simulator::stop_listening() {
    std::lock_guard lock(mutex_);
    ::unlink(socket_path_.c_str());
}

// Ends through the stop pipe or a failed poll; a failed accept just returns to waiting.
void Simulator::accept_loop() {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (!stopping_) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto connection = std::make_unique<Connection>(fd, stopping_, stop_pipe_[0]);
        // Held until the thread is in workers_. A worker that starts at once has to wait for it
        // before it can log a request, so Opened comes first in the events.
        std::lock_guard lock(mutex_);
        connection->id_ = next_connection_++;
        ++open_;
        ++opened_;
        live_fds_.insert(fd);
        events_.push_back(Event{Event::Kind::Opened, connection->id_, "usbmuxd", "", {}, ""});
        changed_.notify_all();
        // Ownership passes to the worker as a raw pointer, which it wraps again before serving.
        workers_.emplace_back([this, c = connection.release()] { serve(std::unique_ptr<Connection>(c)); });
    }
}

void Simulator::record(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
}

// The message name stands under "MessageType" in usbmuxd requests and under "Request" in the
// others. Name, keys and XML are copied, so the event does not depend on the request's lifetime.
void Simulator::record_request(const Connection& connection, const std::string& channel, plist_t request) {
    Event event{Event::Kind::Request, connection.id(), channel, "", {}, to_xml(request)};
    event.name = string_item(request, channel == "usbmuxd" ? "MessageType" : "Request");
    event.keys = keys_of(request);
    record(std::move(event));
}

bool Simulator::send_usbmuxd(Connection& c, std::uint32_t tag, plist_t body) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(body, &xml, &length);
    std::uint8_t header[16];
    // The length counts the header too: 300 bytes of XML give 316. The tag repeats the one in the
    // request, so that the client can match the two.
    write_le(header, 16 + length);
    write_le(header + 4, 1);
    write_le(header + 8, 8);
    write_le(header + 12, tag);
    bool ok = c.send_all(header, 16) && c.send_all(xml, length);
    plist_to_xml_free(xml);
    return ok;
}

// Handles one connection from first header to close, on its own thread. A stop, a bad frame or a
// handler's false leaves the loop, but the socket stays open until the client closes it or the
// simulator stops.
void Simulator::serve(std::unique_ptr<Connection> connection) {
    Connection& c = *connection;
    bool tunnel = false;
    while (!tunnel) {
        std::uint8_t header[16];
        if (!c.receive_exact(header, 16)) break;
        const std::uint32_t length = read_le(header);
        const std::uint32_t tag = read_le(header + 12);
        // A length below 16 would wrap around in the subtraction: 10 - 16 becomes almost 2^32. A
        // length of exactly 16 means an empty payload.
        if (length < 16 || length - 16 > kMessageCap) break;
        std::vector<char> payload(length - 16);
        if (!c.receive_exact(payload.data(), payload.size())) break;
        plist_t request = nullptr;
        plist_from_xml(payload.data(), static_cast<std::uint32_t>(payload.size()), &request);
        // Takes over the parsed tree, so each way out of this round frees it.
        Plist owned(request);
        if (!request) break;
        record_request(c, "usbmuxd", request);
        if (!serve_usbmuxd_request(c, tag, request, tunnel)) break;
    }
    if (!c.peer_closed()) c.wait_until_peer_closes();
    // Both values are read now because the connection is destroyed below.
    const bool closed_by_client = c.peer_closed();
    const int id = c.id();
    std::lock_guard lock(mutex_);
    // Erased before the close and under the same lock. Otherwise the system could give the number
    // to a new connection, and the erase would remove that one, or the destructor would shut down
    // the wrong socket.
    live_fds_.erase(c.fd_);
    connection.reset();
    --open_;
    // Logged for a client that went away, not for a connection cut off by the stop;
    // wait_until_all_closed depends on this difference.
    if (closed_by_client) events_.push_back(Event{Event::Kind::Closed, id, "", "", {}, ""});
    changed_.notify_all();
}

// Returns whether serve should read another usbmuxd request from this connection. After a tunnel
// the answer is false, since the bytes no longer follow the usbmuxd framing.
bool Simulator::serve_usbmuxd_request(Connection& c, std::uint32_t tag, plist_t request, bool& tunnel) {
    const std::string type = string_item(request, "MessageType");
    {
        std::unique_lock lock(mutex_);
        if (usbmuxd_hangs_.count(type)) {
            // Waiting with the lock held would stall the other connections and the destructor.
            lock.unlock();
            c.wait_until_peer_closes();
            return false;
        }
    }
    if (type == "ListDevices") {
        plist_t list = plist_new_array();
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_) {
                plist_t props = plist_new_dict();
                plist_dict_set_item(props, "ConnectionType", plist_new_string(e.connection_type.c_str()));
                plist_dict_set_item(props, "DeviceID", plist_new_uint(e.device_id));
                // A malformed entry is sent without its serial number, so a client can be tested
                // against a list with a gap.
                if (!e.malformed) plist_dict_set_item(props, "SerialNumber", plist_new_string(e.udid.c_str()));
                if (!e.network_address.empty())
                    plist_dict_set_item(props, "NetworkAddress",
                                        plist_new_data(reinterpret_cast<const char*>(e.network_address.data()),
                                                       e.network_address.size()));
                plist_t entry = plist_new_dict();
                plist_dict_set_item(entry, "DeviceID", plist_new_uint(e.device_id));
                plist_dict_set_item(entry, "MessageType", plist_new_string("Attached"));
                // The containers take ownership of the nodes put into them, so freeing the reply
                // at the end frees the whole tree.
                plist_dict_set_item(entry, "Properties", props);
                plist_array_append_item(list, entry);
            }
        }
        Plist reply(plist_new_dict());
        plist_dict_set_item(reply.get(), "DeviceList", list);
        return send_usbmuxd(c, tag, reply.get());
    }
    if (type == "ReadPairRecord") {
        const std::string udid = string_item(request, "PairRecordID");
        // Copies the record and takes the lock itself, so it is called without holding it.
        std::optional<Bytes> data = pair_record(udid);
        if (!data) return send_usbmuxd(c, tag, result_message(2).get());
        Plist reply(plist_new_dict());
        plist_dict_set_item(reply.get(), "PairRecordData",
                            plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
        return send_usbmuxd(c, tag, reply.get());
    }
    if (type == "ReadBUID") {
        Plist reply(plist_new_dict());
        std::lock_guard lock(mutex_);
        plist_dict_set_item(reply.get(), "BUID", plist_new_string(buid_.c_str()));
        return send_usbmuxd(c, tag, reply.get());
    }
    if (type == "SavePairRecord") {
        const std::string udid = string_item(request, "PairRecordID");
        plist_t data = plist_dict_get_item(request, "PairRecordData");
        std::uint64_t result;
        {
            std::lock_guard lock(mutex_);
            // A result other than 0 is sent back as it is and leaves the stored record unchanged.
            result = save_result_;
            if (result == 0 && data && plist_get_node_type(data) == PLIST_DATA) {
                char* bytes = nullptr;
                std::uint64_t n = 0;
                plist_get_data_val(data, &bytes, &n);
                pair_records_[udid] = Bytes(bytes, bytes + n);
                std::free(bytes);
            }
        }
        return send_usbmuxd(c, tag, result_message(result).get());
    }
    if (type == "Connect") {
        const auto device_id = uint_item(request, "DeviceID");
        const auto swapped = uint_item(request, "PortNumber");
        // The client sends the port with its two bytes swapped. Port 62078 is F27E in hex and
        // arrives as 7EF2, or 32498; the swap restores it. A missing port becomes 0.
        const std::uint16_t port =
            swapped ? static_cast<std::uint16_t>(((*swapped & 0xff) << 8) | ((*swapped >> 8) & 0xff)) : 0;
        std::string udid;
        ServiceHandler service;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_)
                if (device_id && e.device_id == *device_id) udid = e.udid;
            auto phone = phones_.find(udid);
            if (phone != phones_.end() && port != kLockdownPort) {
                // The handler is copied, so it can run after the lock is released and a later
                // change to the phone does not affect it.
                auto found = phone->second->services.find(port);
                if (found != phone->second->services.end()) service = found->second;
            }
        }
        // The lockdown port works for each listed device with a udid, even if no Phone was set up:
        // serve_lockdown creates one on demand.
        const bool reachable = !udid.empty() && (port == kLockdownPort || service);
        // Has to go out before the tunnel starts, as the client reads it in usbmuxd framing and
        // switches protocol after it.
        if (!send_usbmuxd(c, tag, result_message(reachable ? 0 : 3).get())) return false;
        // A refused Connect leaves the connection in usbmuxd mode, so the client may send another
        // request on it.
        if (!reachable) return true;
        tunnel = true;
        if (port == kLockdownPort) serve_lockdown(c, udid);
        else service(c);
        return false;
    }
    return send_usbmuxd(c, tag, result_message(1).get());
}

// Answers requests until the peer closes, a message can't be read, or a send or handshake fails.
// Each round decides under the lock and copies what it needs into the locals below, then sends,
// waits or shakes hands without it.
void Simulator::serve_lockdown(Connection& c, const std::string& udid) {
    for (;;) {
        Plist request = c.receive_xml_plist();
        if (!request) return;
        record_request(c, "lockdown", request.get());
        const std::string name = string_item(request.get(), "Request");

        LockdownHandler handler;
        Plist reply;
        bool hang = false;
        bool start_tls = false;
        Identity tls_identity;
        std::optional<std::string> trusted_root;
        {
            std::lock_guard lock(mutex_);
            Phone& phone = *phones_.try_emplace(udid, std::make_unique<Phone>(udid)).first->second;
            // Looked up first, so a handler can replace a built-in request such as GetValue as
            // well as add a new one.
            auto custom = phone.lockdown_handlers.find(name);
            if (custom != phone.lockdown_handlers.end()) {
                handler = custom->second;
            } else if (name == "GetValue") {
                const std::string key = string_item(request.get(), "Key");
                const std::string domain = string_item(request.get(), "Domain");
                auto found = phone.values.find({domain, key});
                // No stored answer gives MissingValue. For a stored one a hang goes before an
                // error, and an error before the value.
                if (found == phone.values.end()) {
                    reply = lockdown_error(name, "MissingValue");
                } else if (found->second.hang) {
                    hang = true;
                } else if (!found->second.error.empty()) {
                    reply = lockdown_error(name, found->second.error);
                } else {
                    reply = lockdown_answer(name);
                    plist_dict_set_item(reply.get(), "Key", plist_new_string(key.c_str()));
                    // The reply takes ownership of what is put into it, so it gets a copy and the
                    // phone keeps its value for the next request.
                    plist_dict_set_item(reply.get(), "Value", plist_copy(found->second.value.get()));
                }
            } else if (name == "StartSession") {
                const std::string host_id = string_item(request.get(), "HostID");
                // Goes before the check of the host ID, so a scripted refusal also meets a host
                // that is trusted.
                if (!phone.session_refusal.empty()) {
                    reply = lockdown_error(name, phone.session_refusal);
                } else if (!phone.trusted_host_ids.count(host_id)) {
                    reply = lockdown_error(name, "InvalidHostID");
                } else {
                    reply = lockdown_answer(name);
                    plist_dict_set_item(reply.get(), "SessionID", plist_new_string("SIM-SESSION"));
                    plist_dict_set_item(reply.get(), "EnableSessionSSL", plist_new_bool(1));
                    start_tls = true;
                    // Copied under the lock, because a "Pair" on another connection may replace
                    // them while this one is in its handshake.
                    tls_identity = phone.tls_identity;
                    trusted_root = phone.trusted_root;
                }
            } else if (name == "QueryType") {
                reply = lockdown_answer(name);
                plist_dict_set_item(reply.get(), "Type", plist_new_string("com.apple.mobile.lockdown"));
            } else if (name == "StopSession") {
                reply = lockdown_answer(name);
            } else {
                reply = lockdown_error(name, "InvalidRequest");
            }
        }
        // Called without the lock because a handler may use with_phone, as the "Pair" handler
        // does. If it returns an empty Plist, nothing is sent and the loop reads the next request.
        if (handler) reply = handler(c, request.get());
        if (hang) {
            c.wait_until_peer_closes();
            return;
        }
        if (reply && !c.send_xml_plist(reply.get())) return;
        // The answer that announces TLS goes out in plain text first; the client starts its
        // handshake after reading it. Later requests in this loop are then encrypted.
        if (start_tls && !c.start_tls(tls_identity, trusted_root)) return;
    }
}

void Simulator::add_entry(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void Simulator::clear_entries() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void Simulator::set_pair_record(const std::string& udid, Bytes data) {
    std::lock_guard lock(mutex_);
    pair_records_[udid] = std::move(data);
}

void Simulator::remove_pair_record(const std::string& udid) {
    std::lock_guard lock(mutex_);
    pair_records_.erase(udid);
}

std::optional<Bytes> Simulator::pair_record(const std::string& udid) {
    std::lock_guard lock(mutex_);
    auto found = pair_records_.find(udid);
    if (found == pair_records_.end()) return std::nullopt;
    return found->second;
}

// Holds for each later SavePairRecord until it is set again.
void Simulator::set_save_result(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    save_result_ = number;
}

void Simulator::hang_on_usbmuxd(std::string message_type) {
    std::lock_guard lock(mutex_);
    usbmuxd_hangs_.insert(std::move(message_type));
}

// Creates the phone if it is new. The callback runs with the lock held, so it must not call
// methods of the simulator that take it, and it should not block.
void Simulator::with_phone(const std::string& udid, const std::function<void(Phone&)>& change) {
    std::lock_guard lock(mutex_);
    change(*phones_.try_emplace(udid, std::make_unique<Phone>(udid)).first->second);
}

// Sets up both ends of a finished pairing: the record a client reads through usbmuxd, and the
// trust a phone checks in StartSession. Each step locks on its own, so a client that is already
// connected may see the entry before its pair record.
void Simulator::add_paired_phone(const Entry& entry, const PairingIdentities& ids, const std::string& host_id,
                                 const std::string& system_buid) {
    add_entry(entry);
    set_pair_record(entry.udid, pair_record_xml(ids, host_id, system_buid));
    with_phone(entry.udid, [&](Phone& p) {
        p.tls_identity = ids.device;
        p.trusted_root = ids.root.certificate;
        p.trusted_host_ids.insert(host_id);
    });
}

std::vector<Event> Simulator::events() {
    std::lock_guard lock(mutex_);
    // Returns a copy, since workers may append to the log once the lock is released.
    return events_;
}

std::vector<Event> Simulator::requests(const std::string& channel) {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
        if (e.kind == Event::Kind::Request && e.channel == channel) out.push_back(e);
    return out;
}

int Simulator::connections_opened() {
    std::lock_guard lock(mutex_);
    return opened_;
}

// Returns false if the limit passes first, and true at once if nothing was ever opened.
bool Simulator::wait_until_all_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        int closed = 0;
        for (const auto& e : events_)
            if (e.kind == Event::Kind::Closed) ++closed;
        // Needs both conditions. The open count also falls for a connection that ended without its
        // client closing it, but that leaves no Closed event: with 3 opened and 2 Closed events
        // the result stays false even when none is open.
        return open_ == 0 && closed == opened_;
    });
}

// Searches the whole log, so a matching request from before the call makes it return true at once.
bool Simulator::wait_for_request(const std::string& channel, const std::string& name, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        for (const auto& e : events_)
            if (e.kind == Event::Kind::Request && e.channel == channel && e.name == name) return true;
        return false;
    });
}

}  // namespace simphone
