#include "device/backup.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "device/backup_claim.h"
#include "device/backup_engine.h"
#include "device/backup_staging.h"
#include "device/framing.h"
#include "device/tls.h"

namespace device {
namespace {

constexpr std::int64_t kDeviceLinkVersion = 300;
constexpr std::size_t kReadChunk = 1 << 20;

Unexpected device_error(error::DeviceError failure) { return fail(error::from_device_error(std::move(failure))); }

error::DeviceError unexpected_answer(std::string what) {
    return {error::DeviceErrorKind::Other, "unexpected response from device: " + std::move(what)};
}

std::optional<std::string> message_name(plist_t message) {
    return plist_string_value(plist_array_get_size(message) > 0 ? plist_array_get_item(message, 0) : nullptr);
}

Plist strings_message(std::initializer_list<const char*> items) {
    Plist message = plist_array();
    for (const char* item : items) plist_append(message.get(), plist_string(item));
    return message;
}

// The pair record, read on a connection of its own. Without one the service
// cannot be started: that is the phone not answering as a paired phone would.
Task<DeviceResult<PairRecord>> read_pair_record(ClientConfig config, std::string udid) {
    CO_TRY(usbmuxd, co_await UsbmuxdConnection::open(std::move(config)));
    Plist request = plist_dict();
    plist_set(request.get(), "MessageType", plist_string("ReadPairRecord"));
    plist_set(request.get(), "PairRecordID", plist_string(udid));
    CO_TRY(answer, co_await usbmuxd.exchange(std::move(request)));
    auto data = plist_get_data(answer.get(), "PairRecordData");
    if (!data) co_return std::unexpected(unexpected_answer("missing PairRecordData in pair record response"));
    auto record = PairRecord::parse(*data);
    if (!record) co_return device_failure("the pair record cannot be read");
    co_return std::move(*record);
}

// The device link's version exchange and the backup protocol's Hello.
Task<DeviceResult<Done>> greet(ByteStream& stream) {
    CO_TRY(offer, co_await receive_device_link_message(stream));
    if (message_name(offer.get()) != "DLMessageVersionExchange")
        co_return std::unexpected(unexpected_answer("no DLMessageVersionExchange from the backup service"));
    auto major = plist_uint_value(plist_array_get_size(offer.get()) > 1 ? plist_array_get_item(offer.get(), 1) : nullptr);
    if (!major || *major > kDeviceLinkVersion)
        co_return device_failure("the backup service speaks an unsupported device link version");
    Plist accept = strings_message({"DLMessageVersionExchange", "DLVersionsOk"});
    plist_append(accept.get(), plist_uint(kDeviceLinkVersion));
    CO_TRY_VOID(co_await send_device_link_message(stream, std::move(accept)));
    CO_TRY(ready, co_await receive_device_link_message(stream));
    if (message_name(ready.get()) != "DLMessageDeviceReady")
        co_return std::unexpected(unexpected_answer("no DLMessageDeviceReady from the backup service"));

    // Hello, offering the versions of the backup protocol that we speak.
    Plist hello = plist_dict();
    plist_set(hello.get(), "MessageName", plist_string("Hello"));
    Plist versions = plist_array();
    plist_append(versions.get(), Plist(plist_new_real(2.0)));
    plist_append(versions.get(), Plist(plist_new_real(2.1)));
    plist_set(hello.get(), "SupportedProtocolVersions", std::move(versions));
    Plist hello_message = strings_message({"DLMessageProcessMessage"});
    plist_append(hello_message.get(), std::move(hello));
    CO_TRY_VOID(co_await send_device_link_message(stream, std::move(hello_message)));
    CO_TRY(response, co_await receive_device_link_message(stream));
    plist_t answer = plist_array_get_size(response.get()) > 1 ? plist_array_get_item(response.get(), 1) : nullptr;
    if (message_name(response.get()) != "DLMessageProcessMessage" || !answer || plist_get_node_type(answer) != PLIST_DICT)
        co_return std::unexpected(unexpected_answer("no answer to Hello from the backup service"));
    auto code = plist_get_uint(answer, "ErrorCode");
    if (code && *code != 0)
        co_return device_failure("the backup service refused Hello (" +
                                 std::to_string(static_cast<std::int64_t>(*code)) + ")");
    co_return Done{};
}

// The backup service, connected and greeted: lockdown session, StartService,
// TLS when the service asks for it, the device link's version exchange and
// the backup protocol's Hello.
struct ServiceConnection {
    std::optional<LockdownClient> lockdown;
    std::unique_ptr<ByteStream> stream;
};

Task<DeviceResult<ServiceConnection>> connect_backup_service(Provider phone) {
    CO_TRY(record, co_await read_pair_record(phone.config(), phone.device().udid));
    CO_TRY(lockdown, co_await phone.lockdown());
    CO_TRY_VOID(co_await lockdown.start_session(record));

    Plist start = lockdown.new_request("StartService");
    plist_set(start.get(), "Service", plist_string(kBackupService));
    if (record.escrow_bag) plist_set(start.get(), "EscrowBag", plist_data(*record.escrow_bag));
    CO_TRY(started, co_await lockdown.request(std::move(start)));
    auto port = plist_get_uint(started.get(), "Port");
    if (!port || *port == 0 || *port > 65535) co_return std::unexpected(unexpected_answer("missing Port in StartService response"));
    CO_TRY(stream, co_await phone.connect(static_cast<std::uint16_t>(*port)));
    if (plist_bool_value(plist_get(started.get(), "EnableServiceSSL")) == true) {
        CO_TRY(tls, co_await TlsStream::handshake(std::move(stream), record, phone.config().handshake_limit));
        stream = std::move(tls);
    }

    // A service that stops answering while greeting us cannot hold the
    // backup: the caller's cancel only reaches the backup once it runs.
    auto greeting = greet(*stream);
    auto greeted = co_await race(std::move(greeting), Sleep(phone.config().lockdown_limit));
    if (greeted.index() == 1) co_return device_failure("the backup service did not answer in time");
    CO_TRY_VOID(std::get<0>(std::move(greeted)));
    co_return ServiceConnection{std::move(lockdown), std::move(stream)};
}

// Progress reports made on the blocking pool, handed to the caller on the
// thread that polls the backup. The collecting side may outlive the backup
// (a pool job of a cancelled backup finishing its step).
class ProgressRelay {
public:
    explicit ProgressRelay(ProgressCallback caller) : caller_(std::move(caller)) {}
    ProgressCallback collector() const {
        return std::make_shared<const std::function<void(const Progress&)>>([pending = pending_](const Progress& p) {
            Waker waker;
            {
                std::lock_guard lock(pending->mutex);
                pending->reports.push_back(p);
                waker = std::exchange(pending->waker, Waker());
            }
            waker.wake();
        });
    }
    void deliver() {
        std::vector<Progress> reports;
        {
            std::lock_guard lock(pending_->mutex);
            reports.swap(pending_->reports);
        }
        if (caller_ && *caller_)
            for (const Progress& p : reports) (*caller_)(p);
    }
    // Delivers what is there, and has the next report wake `cx`: a step may
    // run long while the transfer flows.
    void deliver_and_watch(Context& cx) {
        {
            std::lock_guard lock(pending_->mutex);
            pending_->waker = cx.waker;
        }
        deliver();
    }

private:
    struct Pending {
        std::mutex mutex;
        std::vector<Progress> reports;
        Waker waker;  // of the poll to wake for the next report; woken once
    };
    ProgressCallback caller_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

// The engine's work of one backup on the blocking pool, counted from the
// moment it is handed over until it is over (or dropped unstarted).
struct FileWork {
    std::mutex mutex;
    std::size_t running = 0;
    Waker waiting;  // of a poll waiting for the work to end; woken once

    class Mark {
    public:
        explicit Mark(std::shared_ptr<FileWork> work) : work_(std::move(work)) {
            std::lock_guard lock(work_->mutex);
            ++work_->running;
        }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        ~Mark() {
            Waker waiting;
            {
                std::lock_guard lock(work_->mutex);
                if (--work_->running == 0) waiting = std::exchange(work_->waiting, Waker());
            }
            waiting.wake();
        }

    private:
        std::shared_ptr<FileWork> work_;
    };
};

// Completes once none of the backup's work is left on the pool.
class FileWorkOver {
public:
    explicit FileWorkOver(std::shared_ptr<FileWork> work) : work_(std::move(work)) {}
    std::optional<Done> poll(Context& cx) {
        std::lock_guard lock(work_->mutex);
        if (work_->running == 0) return Done{};
        work_->waiting = cx.waker;
        return std::nullopt;
    }

private:
    std::shared_ptr<FileWork> work_;
};

// What one backup's engine needs, shared with the pool jobs that may outlive
// a cancelled run.
struct EngineRun {
    EngineRun(BackupClaim claim, BackupFolder folder, ProgressCallback collector, std::string udid,
              std::optional<std::string> target)
        : claim(std::move(claim)),
          delegate(std::move(folder), std::move(collector)),
          engine(delegate, std::move(udid), std::move(target)) {}
    // Let go once the backup has ended and none of its file work is left;
    // should the backup be abandoned, with the last holder.
    std::optional<BackupClaim> claim;
    std::shared_ptr<FileWork> file_work = std::make_shared<FileWork>();
    ProgressDelegate delegate;
    BackupEngine engine;
};

// A piece of the engine's work handed to the blocking pool.
template <typename F>
auto engine_work(const std::shared_ptr<EngineRun>& run, F work) {
    auto mark = std::make_shared<FileWork::Mark>(run->file_work);
    return spawn_blocking([run, mark = std::move(mark), work = std::move(work)] { return work(run->engine); });
}

// Hands what arrives on the connection to the engine, holding back while the
// engine has enough bytes it has not taken up yet.
//
// Where the stream reads ahead on the driver thread, arrivals go straight to
// the engine, whose step on the pool takes them up as they come (it lingers
// for them briefly): a flowing transfer then wakes neither the polling thread
// nor the pool per arrival. Otherwise the polling thread keeps one read in
// flight while the engine works.
class Reader {
public:
    Reader(ByteStream& stream, std::shared_ptr<EngineRun> run, std::size_t limit)
        : stream_(stream), run_(std::move(run)), limit_(limit) {
        ahead_ = stream_.read_ahead(
            [run = run_, arrivals = arrivals_, limit](std::span<const std::uint8_t> bytes) {
                bool room = run->engine.feed(bytes) < limit;
                if (!room) {
                    // The engine's next take-up resumes the reading, unless it
                    // took up in the meantime and there is room after all.
                    arrivals->paused = true;
                    room = run->engine.waiting_input() < limit && arrivals->paused.exchange(false);
                }
                arrivals->wake();
                return room;
            },
            [run = run_, arrivals = arrivals_](error::DeviceError failure) {
                {
                    std::lock_guard lock(arrivals->mutex);
                    arrivals->failure = std::move(failure);
                }
                run->engine.end_of_input();
                arrivals->wake();
            });
        if (ahead_) {
            run_->engine.set_input_linger(kLinger);
            run_->engine.set_on_input_taken([arrivals = arrivals_, ahead = std::weak_ptr<ReadAhead>(ahead_)] {
                if (!arrivals->paused.exchange(false)) return;
                if (auto reading = ahead.lock()) reading->resume();
            });
        }
    }
    // Polls the read in flight, starting one when there is room (or when
    // `needed`). True when bytes or the end of the connection arrived.
    bool poll(Context& cx, bool needed) {
        if (ahead_) return poll_ahead(cx, needed);
        bool arrived = false;
        for (;;) {
            if (!reading_) {
                if (failure_ || (!needed && run_->engine.buffered() >= limit_)) return arrived;
                if (buffer_.empty()) buffer_.resize(kReadChunk);
                reading_.emplace(stream_.read_into(buffer_));
            }
            auto got = reading_->poll(cx);
            if (!got) return arrived;
            reading_.reset();
            arrived = true;
            needed = false;
            if (!*got) {
                failure_ = std::move(got->error());
                run_->engine.end_of_input();
                return arrived;
            }
            run_->engine.feed(std::span(buffer_).first(**got));
        }
    }
    std::optional<error::DeviceError> failure() const {
        if (!ahead_) return failure_;
        std::lock_guard lock(arrivals_->mutex);
        return arrivals_->failure;
    }

private:
    static constexpr std::chrono::milliseconds kLinger{2};

    struct Arrivals {
        std::mutex mutex;
        Waker waker;  // of a poll waiting for arrivals; woken once
        std::optional<error::DeviceError> failure;
        std::atomic<bool> paused{false};
        void wake() {
            Waker waiting;
            {
                std::lock_guard lock(mutex);
                waiting = std::exchange(waker, Waker());
            }
            waiting.wake();
        }
    };

    bool poll_ahead(Context& cx, bool needed) {
        if (!needed) return false;
        std::lock_guard lock(arrivals_->mutex);
        if (arrivals_->failure || run_->engine.has_incoming()) return true;
        arrivals_->waker = cx.waker;
        return false;
    }

    ByteStream& stream_;
    std::shared_ptr<EngineRun> run_;
    std::size_t limit_;
    std::shared_ptr<Arrivals> arrivals_ = std::make_shared<Arrivals>();
    std::shared_ptr<ReadAhead> ahead_;
    Bytes buffer_;  // outlives the read in flight
    std::optional<Task<DeviceResult<std::size_t>>> reading_;
    std::optional<error::DeviceError> failure_;
};

// One engine step on the blocking pool, reading the connection meanwhile.
class StepWhileReading {
public:
    StepWhileReading(std::shared_ptr<EngineRun> run, Reader& reader, ProgressRelay& relay)
        : job_(engine_work(run, [](BackupEngine& engine) { return engine.step(); })), reader_(reader), relay_(relay) {}
    std::optional<BackupEngine::Step> poll(Context& cx) {
        reader_.poll(cx, false);
        relay_.deliver_and_watch(cx);
        return job_.poll(cx);
    }

private:
    Blocking<BackupEngine::Step> job_;
    Reader& reader_;
    ProgressRelay& relay_;
};

// Completes when more bytes (or the end) have arrived.
class ReadMore {
public:
    explicit ReadMore(Reader& reader) : reader_(reader) {}
    std::optional<Done> poll(Context& cx) {
        if (reader_.poll(cx, true)) return Done{};
        return std::nullopt;
    }

private:
    Reader& reader_;
};

// A failed or cancelled backup's staging folder goes, on the blocking pool.
Task<Done> discard(std::filesystem::path root, std::string udid) {
    auto discarding = spawn_blocking([root = std::move(root), udid = std::move(udid)] {
        discard_staging(root, udid);
        return Done{};
    });
    co_return co_await std::move(discarding);
}

Task<std::expected<BackupStatus, BackupFailure>> run_engine(std::shared_ptr<EngineRun> run, ByteStream& stream,
                                                                 ProgressRelay& relay, std::size_t read_ahead) {
    auto starting = engine_work(run, [](BackupEngine& engine) {
        engine.start();
        return Done{};
    });
    co_await std::move(starting);
    Reader reader(stream, run, read_ahead);
    for (;;) {
        StepWhileReading stepping(run, reader, relay);
        BackupEngine::Step step = co_await std::move(stepping);
        relay.deliver();
        switch (step) {
        case BackupEngine::Step::Send: {
            auto sending = stream.write_all(run->engine.take_output());
            auto sent = co_await std::move(sending);
            if (!sent) co_return std::unexpected(std::move(sent).error());
            break;
        }
        case BackupEngine::Step::NeedInput: {
            if (run->engine.has_incoming()) break;
            // The connection failed with nothing left for the engine to take
            // up. Its last step sees its input end: a file cut off is not kept.
            if (auto failed = reader.failure()) {
                auto ending = engine_work(run, [](BackupEngine& engine) { return engine.step(); });
                co_await std::move(ending);
                co_return std::unexpected(std::move(*failed));
            }
            ReadMore reading(reader);
            co_await std::move(reading);
            break;
        }
        case BackupEngine::Step::Done: co_return run->engine.take_result();
        }
    }
}

}  // namespace

Task<Result<std::filesystem::path>> backup(std::string udid, std::filesystem::path root, ProgressCallback progress,
                                           CancelToken cancel) {
    return backup(std::move(udid), std::move(root), std::move(progress), std::move(cancel), ClientConfig{});
}

Task<Result<std::filesystem::path>> backup(std::string udid, std::filesystem::path root, ProgressCallback progress,
                                           CancelToken cancel, ClientConfig config) {
    auto finding = find(udid, config);
    auto found = co_await std::move(finding);
    if (!found) co_return fail(found.error());
    auto claim = BackupClaim::acquire(udid);
    if (!claim) co_return fail(claim.error());

    if (auto made = create_private_dirs(root); !made) co_return fail(made.error());
    // The backup is written beside the last good one, which it replaces only
    // once the phone has finished; until then nothing of the previous backup
    // changes.
    auto preparing = spawn_blocking([root, udid] { return prepare_staging(root, udid); });
    if (auto prepared = co_await std::move(preparing); !prepared) co_return fail(prepared.error());

    auto connecting = connect_backup_service(provider(*found, config));
    auto service = co_await std::move(connecting);
    if (!service) {
        co_await discard(root, udid);
        co_return device_error(service.error());
    }

    ProgressRelay relay(std::move(progress));
    auto run = std::make_shared<EngineRun>(std::move(*claim), BackupFolder(staging_root(root), udid),
                                           relay.collector(), udid, found->udid);
    auto engine = run_engine(run, *service->stream, relay, config.backup_read_ahead);
    auto outcome = co_await race(std::move(engine), cancel.cancelled());
    relay.deliver();
    if (outcome.index() == 1) {
        run->engine.stop();
        service->stream.reset();
        service->lockdown.reset();
    }
    // A cancelled run's step may still be writing on the pool; it stops before
    // its next piece of work, and only then may the staging folder go.
    FileWorkOver ending(run->file_work);
    co_await std::move(ending);

    std::optional<error::Error> failure;
    if (outcome.index() == 1) {
        failure = error::Error::cancelled();
    } else if (auto finished = std::get<0>(std::move(outcome)); !finished) {
        failure = map_backup_error(std::move(finished).error());
    } else {
        auto goodbye = send_device_link_message(
            *service->stream, strings_message({"DLMessageDisconnect", "___EmptyParameterString___"}));
        (void)co_await std::move(goodbye);
        failure = final_status_error(*finished);
    }
    if (!failure) {
        auto replacing = spawn_blocking([root, udid] { return replace_with_staging(root, udid); });
        if (auto replaced = co_await std::move(replacing); !replaced) failure = replaced.error();
    }
    if (failure) co_await discard(root, udid);
    // The phone is free for its next backup, which may start as soon as this
    // one has ended.
    run->claim.reset();
    if (failure) co_return fail(std::move(*failure));
    co_return root / udid;
}

}  // namespace device
