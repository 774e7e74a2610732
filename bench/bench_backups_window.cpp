// The window with backups: opening an encrypted backup from the window (the
// session model's open, delivered on the main thread of the loaded window)
// against the core's own open of the same backup (open, summary and
// conversations on one thread), and the start of the window with 50 backups
// in the application's own folder.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app_folders.h"
#include "core_client/backups.h"
#include "core_client/session.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "window_application.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* password = "bench password";
constexpr const char* childRole = "QV_BENCH_BACKUPS_FIRST_FRAME_FD";
constexpr const char* dataRole = "QV_BENCH_BACKUPS_DATA";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A backup of one chat with `messages` messages and one contact.
void writeBackup(const fs::path& dir, int messages, bool encrypted) {
    const fs::path scratch = dir.string() + ".parts";
    fs::create_directories(scratch);
    {
        fixtures::SmsDbBuilder sms(scratch / "sms.db");
        const auto ann = sms.handle("+15550001");
        const auto chat = sms.chat("+15550001", std::nullopt, {ann});
        sms.begin();
        for (int i = 0; i < messages; ++i) {
            fixtures::MessageRow row;
            row.guid = "m-" + std::to_string(i);
            row.date = fixtures::apple_ns(1'700'000'000'000 + i * 60'000LL);
            row.text = "message " + std::to_string(i);
            row.is_from_me = i % 2 == 1;
            row.handle_id = row.is_from_me ? 0 : ann;
            sms.message(chat, row);
        }
        sms.commit();
    }
    {
        fixtures::AddressBookBuilder book(scratch / "AddressBook.sqlitedb");
        book.phone(book.person("Ann", "Archer"), "+15550001");
    }
    fixtures::BackupBuilder builder(dir);
    if (encrypted) builder.encrypted(password);
    builder.add_file("HomeDomain", "Library/SMS/sms.db", readFile(scratch / "sms.db"))
        .add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", readFile(scratch / "AddressBook.sqlitedb"));
    builder.write();
    fs::remove_all(scratch);
}

struct EncryptedFixture {
    QTemporaryDir dir;
    std::string path = (dir.path() + "/backup").toStdString();
    EncryptedFixture() { writeBackup(path, 200'000, true); }
};

const EncryptedFixture& encryptedFixture() {
    static EncryptedFixture fixture;
    return fixture;
}

void BM_CoreOpensEncryptedBackup(benchmark::State& state) {
    const auto& fixture = encryptedFixture();
    QTemporaryDir work;
    for (auto _ : state) {
        auto session = core_client::BackupSession::open(fixture.path, std::string(password), work.path().toStdString());
        benchmark::DoNotOptimize(session.summary());
        benchmark::DoNotOptimize(session.conversations());
        state.PauseTiming();
        {
            auto released = std::move(session);
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CoreOpensEncryptedBackup)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowOpensEncryptedBackup(benchmark::State& state) {
    const auto& fixture = encryptedFixture();
    QTemporaryDir scratch;
    qv::AppFolders folders({scratch.path() + "/data", scratch.path() + "/cache"});
    folders.claimWorkRoot();
    qv::WindowApplication app(folders);
    const bool withWindow = state.range(0) != 0;
    QQuickWindow* window = withWindow ? app.load() : nullptr;
    if (withWindow && !window) {
        state.SkipWithError("no window");
        return;
    }
    if (window) window->show();
    // Let the start task list the (empty) folders first.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qv::AppModel& model = app.appModel();
    model.setOpenedBackups({core_client::describe_backup(fixture.path)});
    const QString path = QString::fromStdString(fixture.path);
    // From the password's submission (the prompt already shown) to the
    // conversation list built for the open backup.
    model.selectBackup(path);
    for (auto _ : state) {
        qv::SessionModel* session = model.selectedSession();
        if (!session) {
            state.SkipWithError("the backup is not listed");
            return;
        }
        // Until the open state is published (and the page it shows built);
        // what the window does on later turns (the first conversation's
        // thread) is not part of opening.
        QElapsedTimer timer;
        qint64 openAt = -1;
        QObject::connect(session, &qv::SessionModel::stateChanged, session, [&] {
            if (openAt < 0 && session->stateKind() == qv::SessionModel::State::Open) openAt = timer.nsecsElapsed();
        });
        timer.start();
        session->openWithPassword(QString::fromUtf8(password));
        while (openAt < 0) {
            if (session->stateKind() != qv::SessionModel::State::Opening) {
                state.SkipWithError("the backup did not open");
                return;
            }
            // Sleeps until something arrives (the open's result).
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        state.SetIterationTime(static_cast<double>(openAt) / 1e9);
        model.clearSelection();
        model.closeSession(fixture.path);
        QCoreApplication::processEvents();
        app.pools().drain(std::chrono::seconds(30));
        model.selectBackup(path);
        QCoreApplication::processEvents();
    }
    app.shutdown(std::chrono::seconds(30));
}
BENCHMARK(BM_WindowOpensEncryptedBackup)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The child: the real window over a data folder that holds 50 backups; it
// reports the first frame drawn once the start task has listed them.
int runChild(int argc, char** argv, int reportFd, const QString& data) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvance"));
    QTemporaryDir scratch;
    qv::AppFolders folders({data, scratch.path() + QStringLiteral("/cache")});
    folders.claimWorkRoot();
    qv::WindowApplication window(folders);
    QQuickWindow* quickWindow = window.load();
    if (!quickWindow) return 1;
    qv::AppModel& model = window.appModel();
    QObject::connect(quickWindow, &QQuickWindow::frameSwapped, &app, [reportFd, &model] {
        static bool reported = false;
        if (reported || model.appBackups().size() < 50) return;
        reported = true;
        const char byte = 1;
        (void)!::write(reportFd, &byte, 1);
        QCoreApplication::quit();
    }, Qt::QueuedConnection);
    // A frame after the lists changed.
    QObject::connect(&model, &qv::AppModel::appBackupsChanged, quickWindow, &QQuickWindow::update);
    return app.exec();
}

void BM_StartToFirstFrameWith50Backups(benchmark::State& state) {
    QTemporaryDir data;
    const fs::path root = (data.path() + "/Dellmorrow/Backups").toStdString();
    writeBackup(root / "backup-00", 250, false);
    for (int i = 1; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "backup-%02d", i);
        fs::copy(root / "backup-00", root / name, fs::copy_options::recursive);
    }
    for (auto _ : state) {
        int report[2];
        if (::pipe(report) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(0, &cpus);
            CPU_SET(1, &cpus);
            ::sched_setaffinity(0, sizeof cpus, &cpus);
            ::setenv(childRole, std::to_string(report[1]).c_str(), 1);
            ::setenv(dataRole, data.path().toLocal8Bit().constData(), 1);
            ::execl("/proc/self/exe", "bench_backups_window", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(report[1]);
        char byte = 0;
        const bool framed = ::read(report[0], &byte, 1) == 1;
        const auto framedAt = std::chrono::steady_clock::now();
        ::close(report[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!framed) {
            state.SkipWithError("the window showed no frame with the backups");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(framedAt - started).count());
    }
}
BENCHMARK(BM_StartToFirstFrameWith50Backups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const char* fd = std::getenv(childRole)) return runChild(argc, argv, std::atoi(fd), QString::fromLocal8Bit(std::getenv(dataRole)));
    // The system backup folder is found under HOME: an empty one of our own.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    benchmark::Initialize(&argc, argv);
    // The window benchmark needs the application; the start benchmark forks
    // before it would matter, as its children start fresh processes.
    QGuiApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
