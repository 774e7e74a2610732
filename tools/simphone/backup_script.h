// The simulated phone's side of a backup: a script of the backup service's
// requests played over a connection, with framing code of its own so that it
// shares no mistakes with the client, recording what the computer answered.
#pragma once

#include <plist/plist.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace simphone::backup {

struct Node {
    plist_t p = nullptr;
    Node() = default;
    explicit Node(plist_t n) : p(n) {}
    Node(Node&& o) noexcept : p(o.p) { o.p = nullptr; }
    Node& operator=(Node&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~Node() {
        if (p) plist_free(p);
    }
    plist_t release() {
        plist_t n = p;
        p = nullptr;
        return n;
    }
};

inline plist_t str(const std::string& s) { return plist_new_string(s.c_str()); }

// How the phone ends a file's stream of blocks.
enum class FileEnd {
    marker,      // its data blocks, then a block of code 0x0b with a short text: a phone's usual end
    success,     // its data blocks, then an empty block of code 0x00
    unreadable,  // no data: one block of code 0x0b with the phone's error text
    cut_off,     // its data blocks, then the phone sends nothing more
    stalled,     // its data blocks, then silence on a connection that stays open
};

struct File {
    std::string path;  // relative to the backup root, "UDID/..."
    std::string content;
    FileEnd end = FileEnd::marker;
    std::shared_ptr<const std::string> shared_content;  // used instead of `content` when set
    std::string end_text = "file complete";  // the text of a 0x0b block: end marker or error
    std::uint8_t data_code = 0x0c;          // the code of the data blocks; another is what a sane phone never sends
};

struct Upload {
    std::vector<File> files;
    std::size_t block = 8192;  // data bytes per block
    std::chrono::milliseconds pause{0};  // after each data block: a slow phone
};
struct Download {
    std::vector<std::string> paths;
};
struct FreeSpace {};
// The phone asks the computer to free some space for the backup.
struct PurgeDiskSpace {};
struct List {
    std::string path;
};
struct CreateDir {
    std::string path;
};
struct Move {
    std::vector<std::pair<std::string, std::string>> moves;
};
struct Remove {
    std::vector<std::string> paths;
};
struct Copy {
    std::string from, to;
};
// The final status; no code means a status dictionary without "ErrorCode".
struct Finish {
    std::optional<std::int64_t> code;
    std::optional<std::string> description;
    bool code_as_text = false;
    bool code_above_int64 = false;  // the code, read as unsigned, is 2^64 + code: beyond the signed range
};
struct Disconnect {
    std::string reason = "___EmptyParameterString___";
};
// Says nothing more until the computer closes the connection.
struct Hang {};
// Bytes as they are, for what a sane phone never sends; then the phone stops sending.
struct Raw {
    std::vector<std::uint8_t> bytes;
};

using Action = std::variant<Upload, Download, FreeSpace, PurgeDiskSpace, List, CreateDir, Move, Remove, Copy, Finish,
                            Disconnect, Hang, Raw>;

struct Step {
    Action action;
    std::optional<double> progress;  // the overall estimate the request carries
};

struct Recording {
    Node backup_request;                                     // the computer's "Backup" message
    std::vector<std::int64_t> status_codes;                  // one per answered request
    std::vector<std::string> status_texts;                   // the third element of each status
    std::vector<Node> status_extras;                         // the fourth element of each status
    std::map<std::string, std::optional<std::string>> downloaded;  // nothing for a file the computer lacked
    std::size_t largest_frame_to_phone = 0;
    bool disconnect_received = false;
    bool closed_by_computer = false;
    std::string failure;  // what went wrong on the phone's side
};

// Sends every byte of `parts` on a stream socket, with as few calls as it can.
inline bool send_gathered(int fd, std::span<const iovec> parts) {
    std::vector<iovec> left(parts.begin(), parts.end());
    std::size_t first = 0;
    while (first < left.size()) {
        msghdr message{};
        message.msg_iov = left.data() + first;
        message.msg_iovlen = left.size() - first;
        ssize_t put = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        auto done = static_cast<std::size_t>(put);
        while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
        if (first < left.size()) {
            left[first].iov_base = static_cast<std::uint8_t*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return true;
}

// Where the script is played: a plain socket, or a simulator connection.
class Io {
public:
    virtual ~Io() = default;
    virtual bool read_exact(void* buffer, std::size_t n) = 0;
    virtual bool write_all(const void* buffer, std::size_t n) = 0;
    // Several pieces in one write where the connection can, as a phone's
    // transport delivers a block with its header.
    virtual bool write_gathered(std::span<const iovec> parts) {
        for (const iovec& part : parts)
            if (!write_all(part.iov_base, part.iov_len)) return false;
        return true;
    }
    // The phone sends nothing more (the computer sees the end of its input).
    virtual void stop_sending() {}
};

class SocketIo final : public Io {
public:
    explicit SocketIo(int fd) : fd_(fd) {}
    bool read_exact(void* buffer, std::size_t n) override {
        auto* p = static_cast<std::uint8_t*>(buffer);
        while (n > 0) {
            ssize_t got = ::read(fd_, p, n);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool write_all(const void* buffer, std::size_t n) override {
        auto* p = static_cast<const std::uint8_t*>(buffer);
        while (n > 0) {
            ssize_t put = ::send(fd_, p, n, MSG_NOSIGNAL);
            if (put <= 0) return false;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }
    bool write_gathered(std::span<const iovec> parts) override { return send_gathered(fd_, parts); }
    void stop_sending() override { ::shutdown(fd_, SHUT_WR); }

private:
    int fd_;
};

class Phone {
public:
    explicit Phone(std::vector<Step> script) : script_(std::move(script)) {}

    // Plays the script (after the computer's "Backup" request) and returns what it saw.
    Recording play(Io& io) {
        io_ = &io;
        Recording rec;
        run(rec);
        return rec;
    }

private:
    bool read_exact(void* buffer, std::size_t n) { return io_->read_exact(buffer, n); }
    bool write_all(const void* buffer, std::size_t n) { return io_->write_all(buffer, n); }
    static void put_u32(std::uint8_t* b, std::uint32_t v) {
        b[0] = std::uint8_t(v >> 24);
        b[1] = std::uint8_t(v >> 16);
        b[2] = std::uint8_t(v >> 8);
        b[3] = std::uint8_t(v);
    }
    bool write_u32(std::uint32_t v) {
        std::uint8_t b[4];
        put_u32(b, v);
        return write_all(b, 4);
    }
    std::optional<std::uint32_t> read_u32(Recording& rec) {
        std::uint8_t b[4];
        if (!read_exact(b, 4)) return std::nullopt;
        std::uint32_t v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        (void)rec;
        return v;
    }
    bool send_message(plist_t message) {
        char* bin = nullptr;
        uint32_t length = 0;
        plist_to_bin(message, &bin, &length);
        bool ok = write_u32(length) && write_all(bin, length);
        free(bin);
        return ok;
    }
    Node read_message(Recording& rec) {
        auto length = read_u32(rec);
        if (!length) return Node();
        rec.largest_frame_to_phone = std::max<std::size_t>(rec.largest_frame_to_phone, 4 + *length);
        std::string body(*length, '\0');
        if (!read_exact(body.data(), body.size())) return Node();
        plist_t node = nullptr;
        plist_from_bin(body.data(), static_cast<uint32_t>(body.size()), &node);
        return Node(node);
    }
    static std::string name_of(plist_t message) {
        if (!message || plist_get_node_type(message) != PLIST_ARRAY || plist_array_get_size(message) == 0) return {};
        plist_t first = plist_array_get_item(message, 0);
        if (plist_get_node_type(first) != PLIST_STRING) return {};
        char* s = nullptr;
        plist_get_string_val(first, &s);
        std::string out = s ? s : "";
        free(s);
        return out;
    }
    bool read_status(Recording& rec) {
        Node status = read_message(rec);
        if (name_of(status.p) != "DLMessageStatusResponse") {
            rec.failure = "expected a status response";
            return false;
        }
        uint64_t code = 0;
        plist_get_uint_val(plist_array_get_item(status.p, 1), &code);
        rec.status_codes.push_back(static_cast<std::int64_t>(code));
        char* text = nullptr;
        plist_t text_node = plist_array_get_item(status.p, 2);
        if (text_node && plist_get_node_type(text_node) == PLIST_STRING) plist_get_string_val(text_node, &text);
        rec.status_texts.push_back(text ? text : "");
        free(text);
        rec.status_extras.emplace_back(plist_copy(plist_array_get_item(status.p, 3)));
        return true;
    }
    // An integer that the binary form writes as unsigned, in 16 bytes, as it
    // does every value above the signed 64-bit range: made from its XML text,
    // since that is the one way the library takes such a value.
    static plist_t unsigned_integer(uint64_t value) {
        std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(value) + "</integer></plist>";
        plist_t node = nullptr;
        plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
        return node;
    }
    static void with_progress(plist_t message, const std::optional<double>& progress) {
        if (progress) plist_array_append_item(message, plist_new_real(*progress));
    }

    bool upload(const Upload& u, const std::optional<double>& progress, Recording& rec) {
        Node message(plist_new_array());
        plist_array_append_item(message.p, str("DLMessageUploadFiles"));
        plist_array_append_item(message.p, plist_new_dict());
        with_progress(message.p, progress);
        if (!send_message(message.p)) return false;
        for (const File& f : u.files) {
            std::string device_name = "/private/var/mobile/" + f.path;
            std::uint8_t device_length[4], local_length[4];
            put_u32(device_length, static_cast<std::uint32_t>(device_name.size()));
            put_u32(local_length, static_cast<std::uint32_t>(f.path.size()));
            const iovec names[] = {{device_length, 4},
                                   {device_name.data(), device_name.size()},
                                   {local_length, 4},
                                   {const_cast<char*>(f.path.data()), f.path.size()}};
            if (!io_->write_gathered(names)) return false;
            const std::string& content = f.shared_content ? *f.shared_content : f.content;
            for (std::size_t at = 0; f.end != FileEnd::unreadable && at < content.size(); at += u.block) {
                std::size_t n = std::min(u.block, content.size() - at);
                std::uint8_t header[5];
                put_u32(header, static_cast<std::uint32_t>(n + 1));
                header[4] = f.data_code;
                const iovec block[] = {{header, 5}, {const_cast<char*>(content.data() + at), n}};
                if (!io_->write_gathered(block)) return false;
                if (u.pause.count() > 0) std::this_thread::sleep_for(u.pause);
            }
            std::uint8_t header[5];
            switch (f.end) {
            case FileEnd::marker:
            case FileEnd::unreadable: {
                put_u32(header, static_cast<std::uint32_t>(f.end_text.size() + 1));
                header[4] = 0x0b;
                const iovec block[] = {{header, 5}, {const_cast<char*>(f.end_text.data()), f.end_text.size()}};
                if (!io_->write_gathered(block)) return false;
                break;
            }
            case FileEnd::success:
                put_u32(header, 1);
                header[4] = 0x00;
                if (!write_all(header, 5)) return false;
                break;
            case FileEnd::cut_off:
                io_->stop_sending();
                return end(rec);
            case FileEnd::stalled: return end(rec);
            }
        }
        return write_u32(0) && read_status(rec);
    }

    bool download(const Download& d, const std::optional<double>& progress, Recording& rec) {
        Node message(plist_new_array());
        plist_array_append_item(message.p, str("DLMessageDownloadFiles"));
        plist_t paths = plist_new_array();
        for (auto& p : d.paths) plist_array_append_item(paths, str(p));
        plist_array_append_item(message.p, paths);
        plist_array_append_item(message.p, plist_new_dict());
        with_progress(message.p, progress);
        if (!send_message(message.p)) return false;
        for (;;) {
            auto name_length = read_u32(rec);
            if (!name_length) return false;
            if (*name_length == 0) break;
            std::string name(*name_length, '\0');
            if (!read_exact(name.data(), name.size())) return false;
            std::string content;
            for (;;) {
                auto length = read_u32(rec);
                std::uint8_t code = 0;
                if (!length || *length == 0 || !read_exact(&code, 1)) return false;
                rec.largest_frame_to_phone = std::max<std::size_t>(rec.largest_frame_to_phone, 4 + *length);
                std::string data(*length - 1, '\0');
                if (!read_exact(data.data(), data.size())) return false;
                if (code == 0x0c) {
                    content += data;
                    continue;
                }
                if (code == 0x00) rec.downloaded[name] = content;
                else rec.downloaded[name] = std::nullopt;
                break;
            }
        }
        return read_status(rec);
    }

    template <typename Fill>
    bool request(const char* name, const std::optional<double>& progress, Recording& rec, Fill fill) {
        Node message(plist_new_array());
        plist_array_append_item(message.p, str(name));
        fill(message.p);
        with_progress(message.p, progress);
        return send_message(message.p) && read_status(rec);
    }

    void run(Recording& rec) {
        rec.backup_request = read_message(rec);
        for (const Step& step : script_) {
            bool ok = std::visit(
                [&](const auto& a) -> bool {
                    using T = std::decay_t<decltype(a)>;
                    if constexpr (std::is_same_v<T, Upload>) {
                        return upload(a, step.progress, rec);
                    } else if constexpr (std::is_same_v<T, Download>) {
                        return download(a, step.progress, rec);
                    } else if constexpr (std::is_same_v<T, FreeSpace>) {
                        return request("DLMessageGetFreeDiskSpace", step.progress, rec, [](plist_t) {});
                    } else if constexpr (std::is_same_v<T, PurgeDiskSpace>) {
                        // Whatever the computer answers, the phone carries on.
                        return request("DLMessagePurgeDiskSpace", step.progress, rec, [](plist_t) {});
                    } else if constexpr (std::is_same_v<T, List>) {
                        return request("DLContentsOfDirectory", step.progress, rec,
                                       [&](plist_t m) { plist_array_append_item(m, str(a.path)); });
                    } else if constexpr (std::is_same_v<T, CreateDir>) {
                        return request("DLMessageCreateDirectory", step.progress, rec,
                                       [&](plist_t m) { plist_array_append_item(m, str(a.path)); });
                    } else if constexpr (std::is_same_v<T, Move>) {
                        return request("DLMessageMoveItems", step.progress, rec, [&](plist_t m) {
                            plist_t moves = plist_new_dict();
                            for (auto& [from, to] : a.moves) plist_dict_set_item(moves, from.c_str(), str(to));
                            plist_array_append_item(m, moves);
                            plist_array_append_item(m, plist_new_dict());
                        });
                    } else if constexpr (std::is_same_v<T, Remove>) {
                        return request("DLMessageRemoveItems", step.progress, rec, [&](plist_t m) {
                            plist_t paths = plist_new_array();
                            for (auto& p : a.paths) plist_array_append_item(paths, str(p));
                            plist_array_append_item(m, paths);
                            plist_array_append_item(m, plist_new_dict());
                        });
                    } else if constexpr (std::is_same_v<T, Copy>) {
                        return request("DLMessageCopyItem", step.progress, rec, [&](plist_t m) {
                            plist_array_append_item(m, str(a.from));
                            plist_array_append_item(m, str(a.to));
                            plist_array_append_item(m, plist_new_dict());
                        });
                    } else if constexpr (std::is_same_v<T, Finish>) {
                        Node message(plist_new_array());
                        plist_array_append_item(message.p, str("DLMessageProcessMessage"));
                        plist_t status = plist_new_dict();
                        if (a.code) {
                            plist_dict_set_item(status, "ErrorCode",
                                                a.code_as_text      ? str(std::to_string(*a.code))
                                                : a.code_above_int64 ? unsigned_integer(static_cast<uint64_t>(*a.code))
                                                                     : plist_new_uint(static_cast<uint64_t>(*a.code)));
                        }
                        if (a.description) plist_dict_set_item(status, "ErrorDescription", str(*a.description));
                        plist_array_append_item(message.p, status);
                        return send_message(message.p) && end(rec);
                    } else if constexpr (std::is_same_v<T, Disconnect>) {
                        Node message(plist_new_array());
                        plist_array_append_item(message.p, str("DLMessageDisconnect"));
                        plist_array_append_item(message.p, str(a.reason));
                        return send_message(message.p) && end(rec);
                    } else if constexpr (std::is_same_v<T, Hang>) {
                        return end(rec);
                    } else {
                        write_all(a.bytes.data(), a.bytes.size());
                        io_->stop_sending();
                        return end(rec);
                    }
                },
                step.action);
            if (!ok) {
                if (rec.failure.empty()) rec.failure = "connection lost";
                return;
            }
            if (ended_) return;
        }
    }

    // After the phone's last word: note the computer's closing message, then its close.
    bool end(Recording& rec) {
        ended_ = true;
        for (;;) {
            Node message = read_message(rec);
            if (!message.p) {
                rec.closed_by_computer = true;
                return true;
            }
            if (name_of(message.p) == "DLMessageDisconnect") rec.disconnect_received = true;
        }
    }

    std::vector<Step> script_;
    Io* io_ = nullptr;
    bool ended_ = false;  // the phone has said its last word
};

}  // namespace simphone::backup
