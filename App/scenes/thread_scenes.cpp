// Scenes of the conversation list and the thread over the thread fixture
// backup (see exporter-ffi/testing/fixture_modes.h), opened with the real core
// from a folder the user opened.
#include <QFileInfo>
#include <QSemaphore>
#include <QTest>
#include <QUrl>
#include <memory>

#include "application/app_model.h"
#include "application/session_model.h"
#include "fixture_modes.h"
#include "scene.h"
#include "thread/message_list_model.h"
#include "thread/thread_model.h"
#include "thread/thread_texts.h"

namespace qv::scenes {

namespace {

// The thread's calendar: New York, a day in 2025 after the fixture's dates,
// so that this year's day headers carry no year and last year's do.
std::unique_ptr<ThreadCalendar> sceneCalendar() {
    return std::make_unique<ThreadCalendar>(QStringLiteral("en_US"), QStringLiteral("America/New_York"),
                                            qint64(1'745'000'000'000));
}

// The window with the fixture backup opened and its conversations listed.
SessionModel* openFixture(SceneContext& context) {
    ::setenv("HOME", (context.scratchPath() + "/home").toLocal8Bit().constData(), 1);
    const QString backup = context.scratchPath() + QStringLiteral("/thread-fixture");
    if (!QFileInfo::exists(backup)) write_thread_backup(backup.toStdString(), 450);
    if (!context.load()) return nullptr;
    AppModel& model = context.app().appModel();
    if (!context.waitUntil([&] { return context.item(QStringLiteral("systemGroup")) != nullptr; })) return nullptr;
    model.openBackupFolder(QUrl::fromLocalFile(backup));
    SessionModel* session = nullptr;
    const bool open = context.waitUntil([&] {
        session = model.selectedSession();
        return session && session->stateKind() == SessionModel::State::Open && session->thread() &&
               context.item(QStringLiteral("conversationList"));
    }, std::chrono::seconds(30));
    return open ? session : nullptr;
}

// Selects the conversation with this identifier and waits for its messages.
ThreadModel* showThread(SceneContext& context, SessionModel* session, const std::string& identifier) {
    for (const auto& conversation : session->conversations())
        if (conversation.identifier == identifier) session->setSelectedConversationID(conversation.id);
    ThreadModel* thread = nullptr;
    const bool loaded = context.waitUntil([&] {
        thread = session->thread();
        return thread && thread->conversation().identifier == identifier && thread->loadedCount() > 0 &&
               !thread->isLoading();
    }, std::chrono::seconds(30));
    if (!loaded) return nullptr;
    thread->setCalendar(sceneCalendar());
    return thread;
}

// The visual descendants of `root` with this object name.
void collectNamed(QQuickItem* root, const QString& name, QList<QQuickItem*>& found) {
    if (root->objectName() == name) found.append(root);
    for (QQuickItem* child : root->childItems()) collectNamed(child, name, found);
}

// Scrolls the thread so that `row` is at its top (above the header card,
// too), once the pane has shown its newest end.
void showFromRow(SceneContext& context, int row) {
    auto* list = context.item(QStringLiteral("threadList"));
    if (!list) return;
    context.waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // As a reader scrolling there: the thread then stays where it is put
    // instead of keeping its newest message in view.
    if (QQuickItem* view = list->parentItem()) view->setProperty("readerScrolled", true);
    // Twice: rows measure themselves once made, which moves those below.
    for (int round = 0; round < 2; ++round) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* ListView.Beginning */));
        context.waitUntil([] { return false; }, std::chrono::milliseconds(150));
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, row));
        if (entry) list->setProperty("contentY", entry->y());
        context.waitUntil([] { return false; }, std::chrono::milliseconds(150));
    }
}

// Holds every thread of the pool that reads pages until the window goes, so
// that a thread's first page stays under way.
struct HeldPageReads : QObject {
    HeldPageReads(QObject* window, QThreadPool& pool) : QObject(window), threads(pool.maxThreadCount()) {
        for (int i = 0; i < threads; ++i)
            pool.start([started = started, gate = gate] {
                started->release();
                gate->acquire();
            });
    }
    ~HeldPageReads() override { gate->release(threads); }
    int threads;
    std::shared_ptr<QSemaphore> started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
};

}  // namespace

bool conversationListScene(SceneContext& context) {
    SessionModel* session = openFixture(context);
    if (!session) return false;
    return showThread(context, session, "chat900") != nullptr;
}

bool conversationSearchEmptyScene(SceneContext& context) {
    SessionModel* session = openFixture(context);
    if (!session || !showThread(context, session, "chat900")) return false;
    session->setSearchText(QStringLiteral("Zebra crossing"));
    return context.waitUntil([&] {
        auto* overlay = context.item(QStringLiteral("noResults"));
        return overlay && overlay->isVisible();
    });
}

bool threadScene(SceneContext& context) {
    SessionModel* session = openFixture(context);
    if (!session || !showThread(context, session, "chat900")) return false;
    // From the day header before the system line: senders, runs, the reply,
    // the reactions, the edited link, the unsent mark, the right-to-left text.
    showFromRow(context, 1);
    return true;
}

// Another conversation chosen while its first page is still being read.
bool threadLoadingScene(SceneContext& context) {
    SessionModel* session = openFixture(context);
    if (!session || !showThread(context, session, "chat900")) return false;
    auto* held = new HeldPageReads(context.window(), context.app().pools().pool(WorkKind::userInitiated));
    if (!context.waitUntil([&] { return held->started->available() == held->threads; })) return false;
    for (const auto& conversation : session->conversations())
        if (conversation.identifier == "+15550001") session->setSelectedConversationID(conversation.id);
    return context.waitUntil([&] {
        QQuickItem* spinner = context.item(QStringLiteral("threadLoadingSpinner"));
        return spinner && spinner->isVisible();
    });
}

// The details of the long link, the pointer over its bubble near the
// window's right edge.
bool messageDetailsScene(SceneContext& context) {
    SessionModel* session = openFixture(context);
    if (!session || !showThread(context, session, "chat900")) return false;
    showFromRow(context, 4);
    QList<QQuickItem*> texts;
    collectNamed(context.window()->contentItem(), QStringLiteral("bubbleText"), texts);
    QQuickItem* link = nullptr;
    for (auto* text : texts)
        if (text->property("text").toString().startsWith(QStringLiteral("Route: "))) link = text;
    if (!link) return false;
    const QPointF at = link->mapToScene(QPointF(link->width() - 30, link->height() / 2));
    QTest::mouseMove(context.window(), at.toPoint());
    // Past the tooltip's delay.
    context.waitUntil([] { return false; }, std::chrono::milliseconds(1200));
    return true;
}

bool attachmentsScene(SceneContext& context) {
    SessionModel* session = openFixture(context);
    ThreadModel* thread = session ? showThread(context, session, "+15550004") : nullptr;
    if (!thread) return false;
    showFromRow(context, 0);
    // The two pictures decoded and shown, the missing file marked.
    return context.waitUntil([&] {
        QList<QQuickItem*> views;
        collectNamed(context.window()->contentItem(), QStringLiteral("attachmentView"), views);
        int pictures = 0;
        for (auto* item : views)
            if (item->property("showsPicture").toBool()) ++pictures;
        return pictures >= 2;
    });
}

}  // namespace qv::scenes
