/*
 * Answers the phone's requests during a backup as a state machine that does no network calls
 * itself. Bytes enter through feed into incoming_, step() moves them to input_ and parses them,
 * file work goes to the delegate, and replies wait in output_ as ready frames. The caller runs
 * start() once, then step() repeatedly: Send asks it to transmit take_output(), NeedInput to feed
 * more, Done to fetch take_result(). An upload cycles through UploadName, UploadBlock and
 * UploadData, while a download is worked off through download_. Bytes may be fed from another
 * thread during a step, so incoming_ has its own mutex.
 */
#include "device/backup_engine.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

#include "base/plist_nesting.h"

namespace device {
namespace {

// Codes of the blocks in a file stream.
constexpr std::uint8_t kCodeSuccess = 0x00;
constexpr std::uint8_t kCodeLocalError = 0x06;
constexpr std::uint8_t kCodeRemoteError = 0x0b;
constexpr std::uint8_t kCodeFileData = 0x0c;

constexpr const char* kEmptyParameter = "___EmptyParameterString___";
// The status of a request that this computer does not carry out.
constexpr std::int64_t kStatusNotSupported = -1;
constexpr std::size_t kMaxRemoteErrorText = 4096;
// Uploaded data is written in pieces of at most this size.
constexpr std::size_t kWritePiece = 1 << 20;
// Inside a file, the bytes received so far are reported at most this often:
// a large file (the Messages database, a video) then shows its progress while
// it arrives instead of standing still until its end.
constexpr std::chrono::milliseconds kProgressWithinFile{250};

// Big-endian, as peek_u32 reads it back: 258 becomes 00 00 01 02.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// A block is a length, a code byte and the data, and the length counts the code byte too: 10 bytes
// of data give a length of 11 and 15 bytes in total.
std::vector<std::uint8_t> block(std::uint8_t code, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(5 + data.size());
    put_u32(out, static_cast<std::uint32_t>(data.size() + 1));
    out.push_back(code);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The status code that the phone gets for a failed file operation.
std::int64_t status_code(const error::Error& error) {
    switch (error.kind()) {
    case error::Kind::NotFound: return -6;
    case error::Kind::PermissionDenied: return -5;
    case error::Kind::DiskFull: return -15;
    default: return -1;
    }
}

// The phone's overall progress estimate that a request carries: its first real number.
std::optional<double> progress_in(plist_t message) {
    for (std::uint32_t i = 1; i < plist::size_of_array(message); ++i)
        if (auto value = plist::real_of(plist::element(message, i))) return value;
    return std::nullopt;
}

std::vector<std::string> strings_in(plist_t array) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < plist::size_of_array(array); ++i)
        if (auto text = plist::string_of(plist::element(array, i))) out.push_back(std::move(*text));
    return out;
}

}  // namespace

std::vector<std::uint8_t> device_link_frame(plist_t message) {
    std::string body = plist::to_binary(message);
    std::vector<std::uint8_t> frame;
    frame.reserve(4 + body.size());
    put_u32(frame, static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// A "DownloadFiles" request being answered, one frame per step.
struct BackupEngine::Download {
    std::vector<std::string> paths;
    std::size_t next = 0;
    std::optional<BackupFile> file;
    Plist errors = plist::dict();
    // The 5 bytes taken off are the header that block() adds, so a full buffer still gives a frame
    // of kMaxFrameToPhone bytes.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMaxFrameToPhone - 5);
};

BackupEngine::BackupEngine(BackupDelegate& delegate, std::string source_udid, std::optional<std::string> target_udid)
    : delegate_(delegate), source_udid_(std::move(source_udid)), target_udid_(std::move(target_udid)) {}

BackupEngine::~BackupEngine() = default;

void BackupEngine::start() {
    (void)delegate_.create_dir_all(source_udid_);
    Plist request = plist::dict();
    plist::set(request.get(), "MessageName", plist::string("Backup"));
    if (target_udid_) plist::set(request.get(), "TargetIdentifier", plist::string(*target_udid_));
    plist::set(request.get(), "SourceIdentifier", plist::string(source_udid_));
    Plist message = plist::array();
    plist::append(message.get(), plist::string("DLMessageProcessMessage"));
    plist::append(message.get(), std::move(request));
    queue_message(message.get());
}

// Returns what waits in incoming_ alone, which the caller can hold against its limit to pause
// reading. buffered_ also covers bytes already moved to input_ but not yet consumed: with 100
// unread there, feeding 50 into an empty incoming_ returns 50 and makes buffered_ 150.
std::size_t BackupEngine::feed(std::span<const std::uint8_t> bytes) {
    std::size_t waiting;
    {
        std::lock_guard lock(incoming_mutex_);
        incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
        buffered_ += bytes.size();
        waiting = incoming_.size();
    }
    incoming_cv_.notify_one();
    return waiting;
}

void BackupEngine::end_of_input() {
    {
        std::lock_guard lock(incoming_mutex_);
        incoming_closed_ = true;
    }
    incoming_cv_.notify_one();
}

// Waits up to linger_ for something to act on. True also on the end of the input or on stop(), so
// that step() loops again and sees it; false on a timeout or when lingering is off.
bool BackupEngine::linger_for_incoming() {
    if (linger_.count() <= 0) return false;
    std::unique_lock lock(incoming_mutex_);
    return incoming_cv_.wait_for(lock, linger_, [&] { return !incoming_.empty() || incoming_closed_ || stopping_; });
}

// Sets the flag and ends a linger; the running step gives up at its next pass through the loop, so
// a piece of file work under way is finished first.
void BackupEngine::stop() {
    {
        std::lock_guard lock(incoming_mutex_);
        stopping_ = true;
    }
    incoming_cv_.notify_one();
}

bool BackupEngine::has_incoming() const {
    std::lock_guard lock(incoming_mutex_);
    return !incoming_.empty();
}

std::size_t BackupEngine::waiting_input() const {
    std::lock_guard lock(incoming_mutex_);
    return incoming_.size();
}

bool BackupEngine::absorb_incoming() {
    {
        std::lock_guard lock(incoming_mutex_);
        input_closed_ = incoming_closed_;
        if (incoming_.empty()) return false;
        // The read part of input_ is dropped here rather than in consume, so that reading small
        // frames does not shift the rest of the buffer.
        if (consumed_ > 0) {
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed_));
            consumed_ = 0;
        }
        if (input_.empty()) input_.swap(incoming_);
        else input_.insert(input_.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
    }
    // Called after the lock is released: the callback may resume a paused reader, whose bytes come
    // back through feed and need this mutex.
    if (on_input_taken_) on_input_taken_();
    return true;
}

// Callers check with input_has first that 4 bytes are there. The position stays where it is.
std::uint32_t BackupEngine::peek_u32() const {
    const std::uint8_t* p = input_.data() + consumed_;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Moves the read position; the bytes stay until absorb_incoming erases them or, when input_ is
// used up, until this clears it. Spans and pointers into input_ must not be used afterwards.
void BackupEngine::consume(std::size_t count) {
    consumed_ += count;
    buffered_ -= count;
    if (consumed_ == input_.size()) {
        input_.clear();
        consumed_ = 0;
    }
}

void BackupEngine::queue_message(plist_t message) { output_.push_back(device_link_frame(message)); }

void BackupEngine::queue_status(std::int64_t code, std::string_view text, Plist extra) {
    Plist message = plist::array();
    plist::append(message.get(), plist::string("DLMessageStatusResponse"));
    plist::append(message.get(), plist::integer(code));
    plist::append(message.get(), plist::string(text.empty() ? kEmptyParameter : text));
    plist::append(message.get(), extra ? std::move(extra) : plist::dict());
    queue_message(message.get());
}

void BackupEngine::queue_error_status(const error::Error& error) {
    queue_status(status_code(error), error.display(), plist::dict());
}

void BackupEngine::finish(BackupStatus status) {
    state_ = State::Finished;
    result_ = std::move(status);
}

void BackupEngine::fail_with(std::string description) {
    end_with(error::DeviceError{error::DeviceErrorKind::Other, std::move(description)});
}

// Ends the backup in failure. Open files are let go, so references into download_ are invalid once
// this returns.
void BackupEngine::end_with(BackupFailure failure) {
    state_ = State::Finished;
    upload_file_.reset();
    download_.reset();
    result_ = std::unexpected(std::move(failure));
}

// A full disk keeps its typed error for the caller; other failures become a text with the path.
void BackupEngine::fail_storing(const error::Error& error) {
    if (error.kind() == error::Kind::DiskFull) {
        end_with(error);
        return;
    }
    fail_with("could not write " + upload_path_ + ": " +
              (error.kind() == error::Kind::Device ? error.text() : error.display()));
}

// Splits delegate failures in two: a Device error ends the backup, others are left for the caller
// to report to the phone. After true the result is set, and callers return without queuing an
// answer.
bool BackupEngine::fatal(const error::Error& error) {
    if (error.kind() != error::Kind::Device) return false;
    fail_with(error.text());
    return true;
}

// Remembers time and byte count, which decide when the next report inside a file is due and
// whether step() still has unreported bytes before it waits.
void BackupEngine::report_progress() {
    last_report_ = std::chrono::steady_clock::now();
    reported_bytes_ = snapshot_.bytes_received;
    delegate_.on_progress(snapshot_);
}

std::vector<std::uint8_t> BackupEngine::take_output() {
    if (output_.empty()) return {};
    std::vector<std::uint8_t> out = std::move(output_.front());
    output_.pop_front();
    return out;
}

std::expected<BackupStatus, BackupFailure> BackupEngine::take_result() {
    if (!result_) return std::unexpected(error::DeviceError{error::DeviceErrorKind::Other, "backup did not finish"});
    auto result = std::move(*result_);
    result_.reset();
    return result;
}

// Works until something is needed from the caller. A pass sends queued output first, then advances
// a download or lets the current state parse what input_ holds. If that changes nothing, new bytes
// are fetched, then a closed connection is acted on, then the step lingers, and after that it
// returns NeedInput.
BackupEngine::Step BackupEngine::step() {
    absorb_incoming();
    for (;;) {
        if (stopping_ && state_ != State::Finished) {
            fail_with("the backup was stopped");
            return Step::Done;
        }
        // What was queued goes out first: the phone answers only what it has seen.
        if (!output_.empty()) return Step::Send;
        // Checked after the output, so replies queued before the end still go out.
        if (state_ == State::Finished) return Step::Done;
        if (download_) {
            download_step();
            continue;
        }
        std::size_t before = input_.size() - consumed_;
        State state_before = state_;
        switch (state_) {
        case State::Messages: handle_next_message(); break;
        case State::UploadName: handle_upload_name(); break;
        case State::UploadBlock: handle_upload_block(); break;
        case State::UploadData: handle_upload_data(); break;
        case State::Finished: break;
        }
        // The state has to be compared as well as the byte count: a success block has no data, so
        // UploadData finishes the file without consuming a byte. With 3 of the 4 length bytes
        // there, neither changes and more input is needed.
        bool progressed = state_ != state_before || input_.size() - consumed_ != before || !output_.empty() || download_;
        if (progressed || absorb_incoming()) continue;
        if (input_closed_) {
            // Before fail_with, which sets the state to Finished: abandon_upload_file looks at the
            // state to tell whether a file is half received.
            abandon_upload_file();
            fail_with("the device closed the backup connection");
            return Step::Done;
        }
        if (linger_for_incoming()) continue;
        // The phone may pause in the middle of a file for as long as it
        // likes: what has arrived is shown now, not with its next piece.
        if (snapshot_.bytes_received != reported_bytes_) report_progress();
        return Step::NeedInput;
    }
}

// Takes one message: 4 bytes of length, then the property list. While it is incomplete nothing is
// consumed, so the next call starts over from the length; a length of 20 needs 24 bytes.
void BackupEngine::handle_next_message() {
    if (!input_has(4)) return;
    std::uint32_t length = peek_u32();
    if (length == 0 || length > kMaxMessageFromPhone) {
        fail_with("device link message of " + std::to_string(length) + " bytes refused");
        return;
    }
    if (!input_has(4 + std::size_t(length))) return;
    const auto body = std::span(input_).subspan(consumed_ + 4, length);
    if (auto nesting = property_list::check_nesting(body); !nesting) {
        fail_with("device link message refused: " + nesting.error().text());
        return;
    }
    Plist message = plist::parse(body);
    // body points into input_, so this has to come after the parse.
    consume(4 + std::size_t(length));
    if (!message) {
        fail_with("malformed device link message");
        return;
    }
    handle_message(message.get());
}

// Dispatches on the name in element 0. Handlers return false when a delegate failure has ended the
// backup, which suppresses the progress report below. Requests for files merely set up download_
// or UploadName here; step() does the rest.
void BackupEngine::handle_message(plist_t message) {
    auto name = plist::string_of(plist::element(message, 0));
    if (!name) {
        fail_with("malformed device link message");
        return;
    }
    if (auto progress = progress_in(message)) snapshot_.overall_progress = *progress;

    bool goes_on = true;
    if (*name == "DLMessageDownloadFiles") {
        handle_download(message);
    } else if (*name == "DLMessageUploadFiles") {
        upload_count_ = 0;
        upload_errors_ = plist::dict();
        state_ = State::UploadName;
    } else if (*name == "DLMessageGetFreeDiskSpace") {
        goes_on = answer_free_disk_space();
    } else if (*name == "DLContentsOfDirectory") {
        goes_on = answer_contents_of_directory(plist::string_of(plist::element(message, 1)).value_or(""));
    } else if (*name == "DLMessageCreateDirectory") {
        goes_on = answer(delegate_.create_dir_all(plist::string_of(plist::element(message, 1)).value_or("")));
    } else if (*name == "DLMessageMoveFiles" || *name == "DLMessageMoveItems") {
        goes_on = answer_moves(plist::element(message, 1));
    } else if (*name == "DLMessageRemoveFiles" || *name == "DLMessageRemoveItems") {
        goes_on = answer_removals(strings_in(plist::element(message, 1)));
    } else if (*name == "DLMessageCopyItem") {
        std::string from = plist::string_of(plist::element(message, 1)).value_or("");
        std::string to = plist::string_of(plist::element(message, 2)).value_or("");
        Result<void> copied = clear_target(to);
        if (copied) copied = delegate_.copy(from, to);
        goes_on = answer(copied);
    } else if (*name == "DLMessagePurgeDiskSpace") {
        // Nothing of this computer's is the phone's to purge: it hears so and
        // carries on, or ends the backup with its own status.
        queue_status(kStatusNotSupported, "Operation not supported", plist::dict());
    } else if (*name == "DLMessageProcessMessage") {
        plist_t status = plist::element(message, 1);
        report_progress();
        // message is freed after this call, so the status is copied. A missing status, or one that
        // is no dictionary, becomes null, which the user of take_result has to expect.
        finish(status != nullptr && plist_get_node_type(status) == PLIST_DICT ? Plist(plist_copy(status)) : nullptr);
        return;
    } else if (*name == "DLMessageDisconnect") {
        auto reason = plist::string_of(plist::element(message, 1));
        if (reason && *reason != kEmptyParameter && !reason->empty()) {
            fail_with("the device ended the backup: " + *reason);
            return;
        }
        finish(nullptr);
        return;
    } else {
        fail_with("unsupported device link message: " + *name);
        return;
    }
    if (goes_on) report_progress();
}

bool BackupEngine::answer(const Result<void>& done) {
    if (done) {
        queue_status(0, {}, nullptr);
        return true;
    }
    if (fatal(done.error())) return false;
    queue_error_status(done.error());
    return true;
}

bool BackupEngine::answer_free_disk_space() {
    auto free = delegate_.get_free_disk_space(source_udid_);
    if (!free) {
        if (fatal(free.error())) return false;
        queue_error_status(free.error());
    } else {
        queue_status(0, {}, plist::integer(static_cast<std::int64_t>(*free)));
    }
    return true;
}

bool BackupEngine::answer_contents_of_directory(const std::string& path) {
    auto entries = delegate_.list_dir(path);
    if (!entries) {
        if (fatal(entries.error())) return false;
        queue_error_status(entries.error());
        return true;
    }
    Plist listing = plist::dict();
    for (const auto& entry : *entries) {
        Plist info = plist::dict();
        const char* type = entry.type == BackupDirEntry::Type::Directory ? "DLFileTypeDirectory"
                           : entry.type == BackupDirEntry::Type::Regular ? "DLFileTypeRegular"
                                                                         : "DLFileTypeUnknown";
        plist::set(info.get(), "DLFileType", plist::string(type));
        plist::set(info.get(), "DLFileSize", plist::integer(static_cast<std::int64_t>(entry.size)));
        // Property-list dates count from 2001-01-01.
        plist::set(info.get(), "DLFileModificationDate",
                   Plist(plist_new_date(static_cast<std::int32_t>(entry.modified - 978307200), 0)));
        plist::set(listing.get(), entry.name.c_str(), std::move(info));
    }
    queue_status(0, {}, std::move(listing));
    return true;
}

Result<void> BackupEngine::clear_target(const std::string& to) {
    auto target_exists = delegate_.exists(to);
    if (!target_exists) return fail(target_exists.error());
    if (*target_exists) return delegate_.remove(to);
    return {};
}

// Keys are the sources and values the targets. A failed move does not stop the others unless it is
// fatal; the phone hears of the first failure alone, since a request gets one status.
bool BackupEngine::answer_moves(plist_t moves) {
    std::optional<error::Error> first_error;
    if (moves != nullptr && plist_get_node_type(moves) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(moves, &it);
        for (;;) {
            plist_t value = nullptr;
            plist_dict_next_item(moves, it, nullptr, &value);
            if (value == nullptr) break;
            std::string from = plist::key_of(plist_dict_item_get_key(value)).value_or("");
            std::string to = plist::string_of(value).value_or("");
            Result<void> moved = clear_target(to);
            if (moved) moved = delegate_.rename(from, to);
            if (!moved) {
                if (fatal(moved.error())) {
                    std::free(it);
                    return false;
                }
                if (!first_error) first_error = moved.error();
            }
        }
        std::free(it);
    }
    first_error ? queue_error_status(*first_error) : queue_status(0, {}, nullptr);
    return true;
}

bool BackupEngine::answer_removals(const std::vector<std::string>& paths) {
    std::optional<error::Error> first_error;
    for (const auto& path : paths) {
        auto removed = delegate_.remove(path);
        // A path that is already gone counts as removed.
        if (!removed && removed.error().kind() != error::Kind::NotFound) {
            if (fatal(removed.error())) return false;
            if (!first_error) first_error = removed.error();
        }
    }
    first_error ? queue_error_status(*first_error) : queue_status(0, {}, nullptr);
    return true;
}

void BackupEngine::handle_download(plist_t message) {
    download_ = std::make_unique<Download>();
    download_->paths = strings_in(plist::element(message, 1));
}

// Queues the next part of the answer. A file "a" of 10 bytes, read in one go, takes four calls:
// the name as 00 00 00 01 61, a data block with length 11, a success block 00 00 00 01 00, and
// then the zero length that ends the list, followed by the status.
void BackupEngine::download_step() {
    Download& d = *download_;
    if (d.file) {
        auto n = d.file->read(d.buffer);
        if (!n) {
            // The phone already has part of the file: end it with an error block.
            d.file.reset();
            std::string text = n.error().display();
            output_.push_back(block(kCodeLocalError, bytes_of(text)));
            return;
        }
        if (*n == 0) {
            d.file.reset();
            output_.push_back(block(kCodeSuccess, {}));
            return;
        }
        output_.push_back(block(kCodeFileData, std::span(d.buffer).first(*n)));
        return;
    }
    if (d.next == d.paths.size()) {
        std::vector<std::uint8_t> end;
        put_u32(end, 0);
        output_.push_back(std::move(end));
        // Moved out because d refers to *download_, which is destroyed below.
        Plist errors = std::move(d.errors);
        bool failed = plist_dict_get_size(errors.get()) > 0;
        download_.reset();
        if (failed) queue_status(-13, "Multi status", std::move(errors));
        else queue_status(0, {}, nullptr);
        report_progress();
        return;
    }
    const std::string& path = d.paths[d.next++];
    std::vector<std::uint8_t> name;
    put_u32(name, static_cast<std::uint32_t>(path.size()));
    name.insert(name.end(), path.begin(), path.end());
    auto file = delegate_.open_file_read(path);
    if (!file) {
        // fatal() has then destroyed download_ and with it d and path, so nothing here may touch
        // them again.
        if (fatal(file.error())) return;
        output_.push_back(std::move(name));
        std::string text = file.error().display();
        output_.push_back(block(kCodeLocalError, bytes_of(text)));
        Plist info = plist::dict();
        plist::set(info.get(), "DLFileErrorString", plist::string(text));
        plist::set(info.get(), "DLFileErrorCode", plist::integer(status_code(file.error())));
        plist::set(d.errors.get(), path.c_str(), std::move(info));
        return;
    }
    output_.push_back(std::move(name));
    d.file = std::move(*file);
}

// Reads two names, each with a 4-byte length: the first is passed over, the second becomes
// upload_path_. For lengths 5 and 3 it waits for 4, then 13, then 16 bytes and consumes 16 in one
// go. A first length of 0 ends the request, and its status carries the collected file errors.
void BackupEngine::handle_upload_name() {
    if (!input_has(4)) return;
    std::uint32_t device_length = peek_u32();
    if (device_length == 0) {
        consume(4);
        state_ = State::Messages;
        bool failed = plist_dict_get_size(upload_errors_.get()) > 0;
        if (failed) queue_status(-13, "Multi status", std::move(upload_errors_));
        else queue_status(0, {}, nullptr);
        upload_errors_.reset();
        report_progress();
        return;
    }
    if (device_length > kMaxNameFromPhone) {
        fail_with("file name of " + std::to_string(device_length) + " bytes refused");
        return;
    }
    if (!input_has(8 + std::size_t(device_length))) return;
    // Steps over the first name so that peek_u32 reads the second length, then goes back: should
    // the second name be incomplete, the next call must find the header from its start.
    std::size_t at = consumed_;
    consumed_ += 4 + device_length;
    std::uint32_t local_length = peek_u32();
    consumed_ = at;
    if (local_length > kMaxNameFromPhone) {
        fail_with("file name of " + std::to_string(local_length) + " bytes refused");
        return;
    }
    if (!input_has(8 + std::size_t(device_length) + local_length)) return;
    const char* local = reinterpret_cast<const char*>(input_.data() + consumed_ + 8 + device_length);
    // Copied before consume, which may clear the buffer that local points into.
    upload_path_.assign(local, local_length);
    consume(8 + std::size_t(device_length) + local_length);

    upload_file_has_data_ = false;
    auto file = delegate_.create_file_write(upload_path_);
    if (!file) {
        fail_storing(file.error());
        return;
    }
    upload_file_ = std::move(*file);
    state_ = State::UploadBlock;
}

// Reads a block's header and leaves its data to handle_upload_data, so a block need not fit in
// memory. The length counts the code byte: 1001 means 1000 bytes of data, and 0 is impossible.
void BackupEngine::handle_upload_block() {
    if (!input_has(5)) return;
    std::uint32_t length = peek_u32();
    if (length == 0) {
        fail_with("empty file block from the device");
        return;
    }
    block_code_ = input_[consumed_ + 4];
    if (block_code_ != kCodeFileData && block_code_ != kCodeSuccess && block_code_ != kCodeRemoteError &&
        block_code_ != kCodeLocalError) {
        // What follows cannot be read in step with the phone any more.
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", block_code_);
        abandon_upload_file();
        fail_with(std::string("unknown file block code ") + code + " from the device");
        return;
    }
    if (block_code_ == kCodeFileData) upload_file_has_data_ = true;
    block_left_ = length - 1;
    remote_error_.clear();
    consume(5);
    state_ = State::UploadData;
}

// Takes what has arrived, without waiting for the whole block. With 3 MiB left and 2.5 MiB there,
// it takes 1, 1 and 0.5 MiB in three passes, and step() can notice a stop between them. A block
// without data goes straight to the switch.
void BackupEngine::handle_upload_data() {
    std::size_t available = input_.size() - consumed_;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>({block_left_, available, kWritePiece}));
    if (take > 0) {
        std::span<const std::uint8_t> piece(input_.data() + consumed_, take);
        if (block_code_ == kCodeFileData) {
            if (upload_file_) {
                auto written = upload_file_->write_all(piece);
                if (!written) {
                    // Has to precede fail_storing: once the state is Finished, abandon_upload_file
                    // returns without removing the file.
                    abandon_upload_file();
                    fail_storing(written.error());
                    return;
                }
            }
            snapshot_.bytes_received += take;
            if (std::chrono::steady_clock::now() - last_report_ >= kProgressWithinFile) report_progress();
        } else if (block_code_ == kCodeRemoteError && remote_error_.size() < kMaxRemoteErrorText) {
            remote_error_.append(reinterpret_cast<const char*>(piece.data()),
                                 std::min(take, kMaxRemoteErrorText - remote_error_.size()));
        }
        consume(take);
        block_left_ -= take;
    }
    if (block_left_ > 0) return;
    switch (block_code_) {
    case kCodeFileData: state_ = State::UploadBlock; break;
    case kCodeSuccess: finish_upload_file(true); break;
    // After the file's data this block is the phone's end marker, its text no
    // error; alone it says that the phone could not read the file.
    case kCodeRemoteError: finish_upload_file(upload_file_has_data_); break;
    // A local error block is read and dropped, and the file goes on with its next block.
    default: state_ = State::UploadBlock; break;
    }
}

// Has an effect only between a file's name and its last block. The handle is let go before the
// path is removed.
void BackupEngine::abandon_upload_file() {
    if (state_ != State::UploadBlock && state_ != State::UploadData) return;
    upload_file_.reset();
    (void)delegate_.remove(upload_path_);
}

// Closes the current file and returns to UploadName. A received file is committed before it is
// counted and reported; a failed one is let go uncommitted, and its error waits in upload_errors_
// for the status that ends the request, which is then -13 instead of 0.
void BackupEngine::finish_upload_file(bool received) {
    if (received && upload_file_) {
        // The file takes its name only now that it is whole.
        auto placed = upload_file_->commit();
        if (!placed) {
            upload_file_.reset();
            fail_storing(placed.error());
            return;
        }
    }
    upload_file_.reset();
    state_ = State::UploadName;
    if (received) {
        ++upload_count_;
        delegate_.on_file_received(upload_path_, upload_count_);
        report_progress();
        return;
    }
    // The phone could not read this file: nothing of it is kept.
    (void)delegate_.remove(upload_path_);
    Plist info = plist::dict();
    plist::set(info.get(), "DLFileErrorString", plist::string(remote_error_));
    plist::set(info.get(), "DLFileErrorCode", plist::integer(-1));
    plist::set(upload_errors_.get(), upload_path_.c_str(), std::move(info));
}

}  // namespace device
