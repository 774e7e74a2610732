/*
 * Sets up a simulated phone so that a computer can ask for the backup service, connect to it and
 * run a scripted backup. The StartService handler hands out the port, and the handler on that port
 * optionally starts TLS, exchanges greetings, plays the script and publishes the outcome. Both
 * handlers share one log, guarded by its mutex, and a test blocks on it until a connection has
 * finished. A separate helper loads a folder from disk as the file list of a backup.
 */
#include "simphone/backup_service.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace simphone {
namespace {

// Lets the scripted phone talk over the connection that the greeting has already used. It only
// borrows the connection, which must outlive it.
class ConnectionIo final : public backup::Io {
public:
    explicit ConnectionIo(Connection& c) : c_(c) {}
    bool read_exact(void* buffer, std::size_t n) override { return c_.receive_exact(buffer, n); }
    bool write_all(const void* buffer, std::size_t n) override { return c_.send_all(buffer, n); }
    bool write_gathered(std::span<const iovec> parts) override { return c_.send_gathered(parts); }
    void stop_sending() override { c_.stop_sending(); }

private:
    Connection& c_;
};

// The device link's greeting and the backup protocol's Hello, as a phone runs them.
bool greet(Connection& c, std::vector<std::string>& problems) {
    Plist exchange(plist_new_array());
    plist_array_append_item(exchange.get(), plist_new_string("DLMessageVersionExchange"));
    plist_array_append_item(exchange.get(), plist_new_uint(300));
    plist_array_append_item(exchange.get(), plist_new_uint(0));
    if (!c.send_binary_plist(exchange.get())) return false;
    Plist ok = c.receive_binary_plist();
    if (!ok) return false;
    if (text_of(plist_array_get_item(ok.get(), 0)) != "DLMessageVersionExchange" ||
        text_of(plist_array_get_item(ok.get(), 1)) != "DLVersionsOk")
        problems.push_back("version exchange");
    Plist ready(plist_new_array());
    plist_array_append_item(ready.get(), plist_new_string("DLMessageDeviceReady"));
    if (!c.send_binary_plist(ready.get())) return false;

    Plist hello = c.receive_binary_plist();
    if (!hello) return false;
    plist_t body = plist_array_get_item(hello.get(), 1);
    plist_t versions = body ? plist_dict_get_item(body, "SupportedProtocolVersions") : nullptr;
    // Only the array [2.0, 2.1], in that order, passes: [2.1, 2.0] fails at the first item, and an
    // integer 2 fails the type check. A missing body leaves `versions` null and fails too.
    bool versions_ok = versions && plist_get_node_type(versions) == PLIST_ARRAY && plist_array_get_size(versions) == 2;
    for (std::uint32_t i = 0; versions_ok && i < 2; ++i) {
        double v = 0;
        plist_t item = plist_array_get_item(versions, i);
        if (plist_get_node_type(item) != PLIST_REAL) versions_ok = false;
        else plist_get_real_val(item, &v);
        if (v != (i == 0 ? 2.0 : 2.1)) versions_ok = false;
    }
    if (text_of(plist_array_get_item(hello.get(), 0)) != "DLMessageProcessMessage" ||
        text_of(plist_dict_get_item(body, "MessageName")) != "Hello" || !versions_ok)
        problems.push_back("Hello");
    Plist response(plist_new_array());
    plist_array_append_item(response.get(), plist_new_string("DLMessageProcessMessage"));
    plist_t answer = plist_new_dict();
    plist_dict_set_item(answer, "MessageName", plist_new_string("Response"));
    plist_dict_set_item(answer, "ErrorCode", plist_new_uint(0));
    plist_dict_set_item(answer, "ProtocolVersion", plist_new_real(2.1));
    // The array takes ownership of `answer`, so freeing `response` frees both.
    plist_array_append_item(response.get(), answer);
    return c.send_binary_plist(response.get());
}

}  // namespace

bool BackupServiceLog::wait_done(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so a backup that finished earlier returns at once.
    // False means the limit passed first.
    return changed.wait_for(lock, limit, [&] { return done; });
}

std::shared_ptr<BackupServiceLog> enable_backup_service(Simulator& simulator, const std::string& udid,
                                                        std::vector<backup::Step> script,
                                                        BackupServiceOptions options) {
    auto log = std::make_shared<BackupServiceLog>();
    simulator.with_phone(udid, [&](Phone& phone) {
        phone.lockdown_handlers["StartService"] = [log, options](Connection&, plist_t request) {
            Plist reply(plist_new_dict());
            plist_dict_set_item(reply.get(), "Request", plist_new_string("StartService"));
            const std::string service = text_of(plist_dict_get_item(request, "Service"));
            plist_dict_set_item(reply.get(), "Service", plist_new_string(service.c_str()));
            if (service != "com.apple.mobilebackup2") {
                plist_dict_set_item(reply.get(), "Error", plist_new_string("InvalidService"));
                return reply;
            }
            {
                std::lock_guard lock(log->mutex);
                ++log->starts;
                // Grows in step with `starts`, under the same lock; requests for other services
                // are refused above and count in neither.
                log->escrow_bags.push_back(plist_dict_get_item(request, "EscrowBag") != nullptr);
            }
            plist_dict_set_item(reply.get(), "Port", plist_new_uint(options.port));
            if (options.tls) plist_dict_set_item(reply.get(), "EnableServiceSSL", plist_new_bool(1));
            return reply;
        };
        // The script is captured by value, so each connection plays it from the start. The
        // simulator is captured by reference and must outlive the service.
        phone.services[options.port] = [&simulator, udid, log, options, script](Connection& c) {
            if (options.tls) {
                Identity identity;
                std::optional<std::string> root;
                // Copies the identity and root out, so the handshake runs after the phone callback
                // has returned.
                simulator.with_phone(udid, [&](Phone& p) {
                    identity = p.tls_identity;
                    root = p.trusted_root;
                });
                // A failed handshake leaves `done` untouched, so a waiter can run into its limit.
                if (!c.start_tls(identity, root)) return;
            }
            std::vector<std::string> problems;
            bool greeted = greet(c, problems);
            std::optional<backup::Recording> recording;
            if (greeted) {
                ConnectionIo io(c);
                backup::Phone phone(script);
                recording = phone.play(io);
            }
            {
                // Problems add up over connections, while a recording is replaced only after a
                // completed greeting. Setting `done` under the same lock means a woken waiter sees
                // both.
                std::lock_guard lock(log->mutex);
                log->problems.insert(log->problems.end(), problems.begin(), problems.end());
                if (recording) log->recording = std::move(recording);
                log->done = true;
            }
            log->changed.notify_all();
            // Comes after the notification, so a computer that is slow to close doesn't hold up
            // the waiting test.
            c.wait_until_peer_closes();
        };
    });
    return log;
}

std::vector<backup::File> files_of_folder(const std::filesystem::path& root, const std::string& udid) {
    std::vector<backup::File> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Directories are skipped, so empty ones leave no trace. For udid U, root/ab/cd becomes
        // "U/ab/cd"; the order of the files is unspecified.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        files.push_back({udid + "/" + std::filesystem::relative(entry.path(), root).string(), content.str()});
    }
    return files;
}

}  // namespace simphone
