// The application as a process (the quit probe: the program's own start,
// window and end with a scripted user) on a display of its own, its
// encrypted fixture backup opened,
// a chat read and an attachment extracted, started under umask 022: every
// file of the opened session is 0600 and every folder 0700. Then it is quit
// in each way in turn (Ctrl+Q also with a second window open); afterwards nothing is left under the work root, and no
// byte of the decrypted Messages database is found under its HOME or TMPDIR.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/fixture_backups.h"

namespace {

namespace fs = std::filesystem;
using qv::testing::FixtureBackups;

// A message of the fixture's group chat: only the decrypted Messages
// database holds it in the clear.
const QByteArray marker = "hello group";

struct Entry {
    fs::path path;
    mode_t mode;
};

std::vector<Entry> everythingUnder(const fs::path& root) {
    std::vector<Entry> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0) found.push_back({it->path(), info.st_mode});
    }
    return found;
}

// The files under `root` whose bytes hold the marker.
std::vector<std::string> filesWithMarker(const QString& root) {
    std::vector<std::string> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker)) found.push_back(file.fileName().toStdString());
    }
    return found;
}

// A display of its own for the program (Xvfb): the window's shortcuts are
// the desktop's there (Ctrl+Q quits), unlike on the offscreen platform.
class VirtualDisplay {
public:
    VirtualDisplay() {
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1600x1000x24")});
        while (server_.waitForReadyRead(30000) || server_.state() == QProcess::Running) {
            if (server_.canReadLine()) {
                name_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine().trimmed());
                return;
            }
            if (server_.state() != QProcess::Running) return;
        }
    }
    ~VirtualDisplay() {
        server_.terminate();
        server_.waitForFinished(10000);
    }
    // ":N", or empty when the server did not start.
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

struct Way {
    const char* name;
    const char* action;      // the probe's own quitting, or "signal"
    std::optional<int> signal;
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class QuitProcess : public ::testing::TestWithParam<Way> {};

TEST_P(QuitProcess, LeavesNothingDecryptedBehind) {
    const Way& way = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.path() + "/home", tmp = root.path() + "/tmp";
    const QString backup = home + "/.local/share/Dellmorrow/Backups/phone";
    const fs::path work = (home + "/.cache/Dellmorrow/work").toStdString();
    FixtureBackups::copy(FixtureBackups::get().encrypted(), backup.toStdString());
    const QString runtime = root.path() + "/runtime";
    fs::create_directories(tmp.toStdString());
    fs::create_directories(runtime.toStdString());
    fs::permissions(runtime.toStdString(), fs::perms::owner_all);

    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("TMPDIR", tmp);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display.name());
    // Drawn without OpenGL: the GL driver's compiler leaks from a library it
    // has unloaded by the end, which no suppression can name.
    environment.insert("QT_QUICK_BACKEND", "software");
    // The X keyboard library reads its names with strndup past their ends,
    // which the strict string checks refuse; the program's own code is not
    // concerned.
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setChildProcessModifier([] { ::umask(022); });
    probe.start(QV_QUIT_PROBE, {backup, FixtureBackups::encryptedPassword, way.action});
    ASSERT_TRUE(probe.waitForStarted());
    const auto failure = [&] { return probe.readAllStandardError().toStdString(); };

    while (!probe.canReadLine())
        ASSERT_TRUE(probe.waitForReadyRead(120000)) << "never opened: " << failure();
    ASSERT_EQ(probe.readLine().trimmed(), "opened") << failure();

    const auto opened = everythingUnder(work);
    const auto named = [&](const char* name) {
        return std::ranges::any_of(opened, [&](const Entry& e) { return e.path.filename() == name; });
    };
    EXPECT_TRUE(named("sms.db") && named("Manifest.db") && named("note.txt")) << "the session is not all there";
    for (const Entry& entry : opened) {
        const unsigned wanted = S_ISDIR(entry.mode) ? 0700 : 0600;
        EXPECT_EQ(entry.mode & 07777, wanted) << entry.path << std::oct << " has mode " << (entry.mode & 07777);
    }

    if (way.signal) ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), *way.signal), 0);
    else probe.write("go\n");
    ASSERT_TRUE(probe.waitForFinished(60000)) << "still running: " << failure();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << failure();

    for (const Entry& left : everythingUnder(work)) ADD_FAILURE() << "left in the work root: " << left.path;
    for (const QString& place : {home, tmp})
        for (const std::string& file : filesWithMarker(place)) ADD_FAILURE() << "decrypted data in " << file;
}

INSTANTIATE_TEST_SUITE_P(EachWayOfQuitting, QuitProcess,
                         ::testing::Values(Way{"CtrlQ", "ctrl-q", std::nullopt},
                                           Way{"CtrlQWithTwoWindows", "new-window-ctrl-q", std::nullopt},
                                           Way{"CloseRequest", "close", std::nullopt},
                                           Way{"Sigterm", "signal", SIGTERM}, Way{"Sigint", "signal", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
