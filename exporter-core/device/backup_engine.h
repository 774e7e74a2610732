// The computer's side of a phone's backup service: it asks the phone for a
// backup and answers the phone's file requests through a delegate until the
// phone reports the end.
//
// The engine does no I/O of its own. Its driver feeds it the bytes that came
// from the phone, sends what it hands out, and calls `step` until it is done:
//
//   engine.start();
//   for (;;) {
//       switch (engine.step()) {
//       case BackupEngine::Step::Send: send(engine.take_output()); break;
//       case BackupEngine::Step::NeedInput: n = read(...); n ? engine.feed(bytes) : engine.end_of_input(); break;
//       case BackupEngine::Step::Done: return engine.take_result();
//       }
//   }
//
// A step works until it has something to send or needs more input: it
// answers requests, writes each piece of an uploaded file as it arrives and
// reads a file for the phone one frame at a time. Progress is reported after
// each request and each file received, while a file's data flows, a few
// times a second, and when a step runs out of input with bytes not yet
// reported. So file contents are never
// held whole, and the delegate's file operations run one at a time on
// whatever thread runs the step.
//
// Wire form (DeviceLink): every message is a 32-bit big-endian length and a
// binary property list, an array whose first element names the message.
// Files move as raw streams of blocks between messages. The phone sends a
// file as its names, then blocks of file data (code 0x0c) ended by an empty
// block of code 0x00 or by a block of code 0x0b with a short text; a 0x0b
// block with no data before it is the phone's error for that file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "device/backup_folder.h"
#include "device/backup_plist.h"

namespace device {

// The engine's view of the backup so far.
struct BackupSnapshot {
    double overall_progress = 0;  // the phone's last estimate in percent; 0 before its first
    std::uint64_t bytes_received = 0;
};

// What the engine asks of the host. Paths are the phone's, relative to the
// backup root. A `Device` error from the file operations ends the backup;
// any other error is reported to the phone, which decides what follows.
class BackupDelegate {
public:
    virtual ~BackupDelegate() = default;
    virtual Result<std::uint64_t> get_free_disk_space(std::string_view path) = 0;
    virtual Result<BackupFile> open_file_read(std::string_view path) = 0;
    virtual Result<BackupFile> create_file_write(std::string_view path) = 0;
    virtual Result<void> create_dir_all(std::string_view path) = 0;
    virtual Result<void> remove(std::string_view path) = 0;
    virtual Result<void> rename(std::string_view from, std::string_view to) = 0;
    virtual Result<void> copy(std::string_view from, std::string_view to) = 0;
    virtual Result<bool> exists(std::string_view path) = 0;
    virtual Result<bool> is_dir(std::string_view path) = 0;
    virtual Result<std::vector<BackupDirEntry>> list_dir(std::string_view path) = 0;
    // `count`: files received so far in the phone's current upload request.
    virtual void on_file_received(std::string_view path, std::uint32_t count) = 0;
    virtual void on_progress(const BackupSnapshot& snapshot) = 0;
};

// Frames on the wire.
inline constexpr std::size_t kMaxFrameToPhone = 32 * 1024;
inline constexpr std::uint32_t kMaxMessageFromPhone = 64u << 20;
inline constexpr std::uint32_t kMaxNameFromPhone = 64u << 10;

// One DeviceLink message: length and binary property list.
std::vector<std::uint8_t> device_link_frame(plist_t message);

// The phone's final answer: its status dictionary, or none.
using BackupStatus = Plist;

// Why the engine ended without the phone's final answer: the phone or the
// connection failed (the client's error, described), or this computer had no
// room left for what the phone sent (`DiskFull`: the computer's own
// condition, not the phone's, and so not described by the phone's file).
using BackupFailure = std::variant<error::DeviceError, error::Error>;

class BackupEngine {
public:
    enum class Step { Send, NeedInput, Done };

    // `target_udid`: the phone's udid as the service connection knows it, if it does.
    BackupEngine(BackupDelegate& delegate, std::string source_udid, std::optional<std::string> target_udid);
    ~BackupEngine();

    // Asks the delegate for the phone's folder (a failure there is the
    // phone's to notice) and queues the "Backup" request.
    void start();
    // `feed` and `end_of_input` may be called from another thread while a
    // step runs: what they give is taken up by the same step or the next.
    // Gives the bytes fed and not yet taken up.
    std::size_t feed(std::span<const std::uint8_t> bytes);
    // The phone closed the connection.
    void end_of_input();
    // Whether bytes were fed that no step has taken up yet, and how many.
    bool has_incoming() const;
    std::size_t waiting_input() const;
    // Bytes fed and not yet consumed: for a reader that keeps some in hand.
    std::size_t buffered() const { return buffered_; }
    Step step();
    // How long a step that runs out of input waits for more before it says
    // `NeedInput` (not at all by default): a step on a thread of its own then
    // rides out the short gaps of a stream that keeps coming.
    void set_input_linger(std::chrono::microseconds linger) { linger_ = linger; }
    // Called, on the stepping thread, each time a step takes up what was fed.
    void set_on_input_taken(std::function<void()> taken) { on_input_taken_ = std::move(taken); }
    // Ends the backup from any thread: the step under way stops before its
    // next piece of work and says `Done` with a failure. What was written so
    // far stays as it is.
    void stop();
    // What to send now, after `step` said `Send`: at most kMaxFrameToPhone bytes.
    std::vector<std::uint8_t> take_output();
    // After `step` said `Done`: the final status, or the failure.
    std::expected<BackupStatus, BackupFailure> take_result();

private:
    enum class State { Messages, UploadName, UploadBlock, UploadData, Finished };
    struct Download;

    bool absorb_incoming();
    // Waits up to the linger for bytes or the end of input; true if either came.
    bool linger_for_incoming();
    bool input_has(std::size_t count) const { return input_.size() - consumed_ >= count; }
    std::uint32_t peek_u32() const;
    void consume(std::size_t count);
    void queue_message(plist_t message);
    void queue_status(std::int64_t code, std::string_view text, Plist extra);
    void queue_error_status(const error::Error& error);
    void finish(BackupStatus status);
    void fail_with(std::string description);
    void end_with(BackupFailure failure);
    // A file of the phone's could not be stored here: a full disk ends the
    // backup as such, anything else as a failure that names the file.
    void fail_storing(const error::Error& error);
    // Whether an error from the delegate ends the backup (then it has ended it).
    bool fatal(const error::Error& error);
    void report_progress();

    void handle_next_message();
    void handle_message(plist_t message);
    // The answers to the phone's requests on this computer's files. Each
    // answers with a status; false when the delegate's error ended the
    // backup instead.
    bool answer(const Result<void>& done);
    bool answer_free_disk_space();
    bool answer_contents_of_directory(const std::string& path);
    bool answer_moves(plist_t moves);
    bool answer_removals(const std::vector<std::string>& paths);
    // Removes what stands at `to`, so that a move or copy can take its place.
    Result<void> clear_target(const std::string& to);
    void handle_download(plist_t message);
    void handle_upload_name();
    void handle_upload_block();
    void handle_upload_data();
    void download_step();
    void finish_upload_file(bool received);
    // The file under way did not arrive whole: what was written of it goes.
    void abandon_upload_file();

    BackupDelegate& delegate_;
    std::string source_udid_;
    std::optional<std::string> target_udid_;
    State state_ = State::Messages;
    std::vector<std::uint8_t> input_;
    std::size_t consumed_ = 0;
    bool input_closed_ = false;
    std::chrono::microseconds linger_{0};
    std::function<void()> on_input_taken_;
    mutable std::mutex incoming_mutex_;
    std::condition_variable incoming_cv_;
    std::vector<std::uint8_t> incoming_;
    bool incoming_closed_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> buffered_{0};
    std::deque<std::vector<std::uint8_t>> output_;
    std::unique_ptr<Download> download_;
    BackupSnapshot snapshot_;
    std::chrono::steady_clock::time_point last_report_{};
    std::uint64_t reported_bytes_ = 0;  // the bytes of the last report
    std::optional<std::expected<BackupStatus, BackupFailure>> result_;

    // The upload under way.
    std::uint32_t upload_count_ = 0;
    Plist upload_errors_;
    std::string upload_path_;
    std::optional<BackupFile> upload_file_;
    bool upload_file_has_data_ = false;
    std::uint8_t block_code_ = 0;
    std::uint64_t block_left_ = 0;
    std::string remote_error_;
};

}  // namespace device
