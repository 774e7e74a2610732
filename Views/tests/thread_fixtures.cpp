/*
 * Builds the chat and session models that view tests and screenshots show, some from a real backup
 * on disk and some from invented data. The first request for real data runs a command-line tool
 * that writes a backup into a temporary folder, then opens it once for later requests to share.
 * The invented threads skip the backup and replace only the function that delivers messages, so
 * loading can fail, hang until told otherwise or return one huge text. All the thread models pass
 * through the same preparation before they are handed out.
 */
#include "thread_fixtures.h"

#include <QQmlEngine>
#include <cstdlib>
#include <stdexcept>

#include "desktop/platform_services.h"
#include "shared/qml_services.h"
#include "thread/thread_texts.h"

namespace qv {

namespace {

// The calendar of the view tests and screenshots: New York, a day in 2025.
std::unique_ptr<ThreadCalendar> fixedCalendar() {
    // Read as milliseconds since 1970, the number is 18 April 2025, 14:13:20 in New York. Message
    // dates in the invented threads are chosen against it.
    return std::make_unique<ThreadCalendar>(QStringLiteral("en_US"), QStringLiteral("America/New_York"),
                                            qint64(1'745'000'000'000));
}

}  // namespace

// An object already provided to the engine wins over a new one. C++ ownership keeps QML's garbage
// collector from deleting either; a new one goes with the engine, its parent.
ThreadFixtures* ThreadFixtures::create(QQmlEngine* engine, QJSEngine*) {
    auto* fixtures = qobject_cast<ThreadFixtures*>(detail::providedObject(*engine, staticMetaObject.className()));
    if (!fixtures) fixtures = new ThreadFixtures(*qmlService<PlatformServices>(*engine), engine);
    QQmlEngine::setObjectOwnership(fixtures, QQmlEngine::CppOwnership);
    return fixtures;
}

ThreadFixtures::ThreadFixtures(PlatformServices& platform, QObject* parent) : QObject(parent), platform_(platform) {}

// The gate must open before the drain: a worker still waiting on it could not finish, and the
// drain would use up its ten seconds.
ThreadFixtures::~ThreadFixtures() {
    releaseHeld();
    pools_.drain(std::chrono::seconds(10));
}

// If the tool fails, session_ stays null, so the next call starts again with a fresh folder.
void ThreadFixtures::open() {
    if (session_) return;
    dir_ = std::make_unique<QTemporaryDir>();
    const std::string backup = backupPath().toStdString();
    const std::string command = std::string(QV_FIXTURE_BACKUP_TOOL) + " --thread '" + backup + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the fixture tool failed");
    session_ = std::make_shared<core_client::BackupSession>(
        core_client::BackupSession::open(backup, std::nullopt, (dir_->path() + "/work").toStdString()));
}

QString ThreadFixtures::backupPath() {
    if (!dir_) dir_ = std::make_unique<QTemporaryDir>();
    return dir_->path() + QStringLiteral("/thread");
}

// The fixtures' threads: the fixed calendar, the engine's platform services,
// owned by the fixtures rather than by QML.
ThreadModel* ThreadFixtures::prepared(ThreadModel* model) {
    model->setCalendar(fixedCalendar());
    model->setPlatform(&platform_);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Each call makes a new model over the shared session; an unknown identifier gives null.
ThreadModel* ThreadFixtures::thread(const QString& identifier) {
    open();
    for (const auto& conversation : session_->conversations()) {
        if (QString::fromStdString(conversation.identifier) != identifier) continue;
        return prepared(new ThreadModel(session_, conversation, pools_, this));
    }
    return nullptr;
}

// The model opens the backup itself, in a work folder apart from the one open() uses.
SessionModel* ThreadFixtures::session(bool withoutConversations) {
    open();
    core_client::LocalBackup backup;
    backup.path = backupPath().toStdString();
    backup.deviceName = "Ann's iPhone";
    SessionEnvironment environment;
    environment.pools = &pools_;
    environment.platform = &platform_;
    environment.workRoot = [root = dir_->path()] { return root + QStringLiteral("/sessions"); };
    environment.opener = coreBackupOpener(pools_);
    if (withoutConversations) {
        // The capture copies the old opener before the assignment replaces it, so the wrapper does
        // not call itself. A failed opening passes through unchanged.
        environment.opener = [inner = environment.opener](const std::string& path,
                                                           const std::optional<SecretText>& password,
                                                           const std::string& workRoot) {
            auto opened = inner(path, password, workRoot);
            if (opened) opened->conversations.clear();
            return opened;
        };
    }
    auto* model = new SessionModel(backup, std::move(environment), this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ThreadModel* ThreadFixtures::failingThread(const QString& text) {
    core_client::Conversation conversation;
    conversation.id = 77;
    conversation.identifier = "+15550077";
    conversation.title = "Unreadable";
    conversation.service = "iMessage";
    conversation.messageCount = 12;
    ThreadSource source;
    source.messages = [message = text.toStdString()](std::int64_t, std::uint32_t, std::uint32_t)
        -> std::vector<core_client::Message> {
        throw core_client::CoreError(core_client::CoreError::Case::Other, message);
    };
    return prepared(new ThreadModel(std::move(source), conversation, pools_, this));
}

ThreadModel* ThreadFixtures::heldThread() {
    // A released gate stays open for the threads it held; a new one holds.
    bool released = false;
    {
        std::lock_guard lock(gate_->mutex);
        released = gate_->open;
    }
    // Replaced only after the lock is gone, since the lock refers to a mutex inside the old gate.
    if (released) gate_ = std::make_shared<Gate>();
    core_client::Conversation conversation;
    conversation.id = 78;
    conversation.identifier = "+15550078";
    conversation.title = "Slow";
    conversation.service = "iMessage";
    conversation.messageCount = 12;
    ThreadSource source;
    // The copied pointer keeps this gate alive for its thread even after gate_ moves on to a new
    // one.
    source.messages = [gate = gate_](std::int64_t, std::uint32_t, std::uint32_t) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return std::vector<core_client::Message>{};
    };
    return prepared(new ThreadModel(std::move(source), conversation, pools_, this));
}

void ThreadFixtures::releaseHeld() {
    {
        // Set under the mutex, so a worker between testing the flag and going to sleep cannot miss
        // the wake-up.
        std::lock_guard lock(gate_->mutex);
        gate_->open = true;
    }
    gate_->opened.notify_all();
}

// Whole log lines are added until the length is reached, then the surplus is cut. For 100, two
// lines of 51 characters make 102, and the text ends in "12 m".
QString ThreadFixtures::longText(int length) {
    QString text;
    for (int line = 0; text.size() < length; ++line)
        text += QStringLiteral("2024-06-01 12:00:%1 INFO request %2 served in 12 ms\n")
                    .arg(line % 60, 2, 10, QLatin1Char('0'))
                    .arg(line);
    text.truncate(length);
    return text;
}

ThreadModel* ThreadFixtures::longMessageThread(int length) {
    core_client::Conversation conversation;
    conversation.id = 78;
    conversation.identifier = "+15550001";
    conversation.title = "Ann Archer";
    conversation.service = "iMessage";
    conversation.messageCount = 3;
    auto message = [](std::int64_t id, bool fromMe, QString text) {
        core_client::Message m;
        m.id = id;
        m.guid = "long-" + std::to_string(id);
        // One minute apart: message 2 falls at 1'744'990'120'000, under three hours before the
        // fixed calendar's moment.
        m.dateMs = 1'744'990'000'000 + id * 60'000;
        m.isFromMe = fromMe;
        if (!fromMe) m.sender = core_client::Participant{"+15550001", std::string("Ann Archer")};
        m.text = text.toStdString();
        m.service = "iMessage";
        return m;
    };
    std::vector<core_client::Message> page = {message(1, false, QStringLiteral("Can you send me the log?")),
                                              message(2, true, longText(length)),
                                              message(3, false, QStringLiteral("Got it, thanks."))};
    ThreadSource source;
    // The same three messages answer whatever range is asked for.
    source.messages = [page](std::int64_t, std::uint32_t, std::uint32_t) { return page; };
    return prepared(new ThreadModel(std::move(source), conversation, pools_, this));
}

}  // namespace qv
