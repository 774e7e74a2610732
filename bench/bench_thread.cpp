// The thread model over the real core (libmessage_core.so) on a conversation
// of 100,000 messages: the first page, then 50 earlier pages in a row. Per
// page: the core's read, and the time from the core's answer to the rows in
// the model (the hop to the main thread and the prepend). Then the process's
// resident memory with over 10,000 messages loaded. And the conversation
// list's search over 2,000 conversations, once per keystroke.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>

#include "application/session_model.h"
#include "core_client/session.h"
#include "process/worker_pools.h"
#include "thread/message_list_model.h"
#include "thread/thread_model.h"
#include "window_backups.h"
#include "window_benchmarks.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a ThreadModel loading pages of a large conversation from a backup session, the memory held
// once they are in, and the list filter on its own. LargeThread writes the backup and opens it
// once for the run; its directory is declared first, so it outlives the session inside it. Both
// thread benchmarks call loadMore() and process events until isLoading() clears before asking for
// the next page, and one goes on to show the model in a QML view. The filter benchmark uses
// conversations made in memory.
struct LargeThread {
    QTemporaryDir dir;
    std::shared_ptr<core_client::BackupSession> session;
    core_client::Conversation conversation;

    LargeThread() {
        const auto written = writeLargeConversation(dir.path().toStdString() + "/large", 100'000, 500);
        session = std::make_shared<core_client::BackupSession>(core_client::BackupSession::open(
            written.backup.string(), std::nullopt, dir.path().toStdString() + "/work"));
        for (const auto& candidate : session->conversations())
            if (candidate.id == written.chat) conversation = candidate;
    }
};

LargeThread& largeThread() {
    static LargeThread thread;
    return thread;
}

// A line such as VmRSS: 204800 kB gives 200. The result is -1 when the file cannot be read or has
// no such line.
double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void BM_FirstPageThenFiftyEarlier(benchmark::State& state) {
    auto& large = largeThread();
    double answerToRowsMs = 0, coreMs = 0, worstAnswerToRowsMs = 0, rss = 0;
    int pages = 0;
    for (auto _ : state) {
        qv::WorkerPools pools;
        auto source = qv::ThreadSource::of(large.session);
        // Atomic because the read may run on a worker while the main thread loads these values.
        std::atomic<Clock::rep> answered{0};
        std::atomic<Clock::rep> readTook{0};
        // The original function is copied into inner before the wrapper replaces it. This has to
        // happen before the model is built from source.
        source.messages = [inner = source.messages, &answered, &readTook](std::int64_t id, std::uint32_t offset,
                                                                           std::uint32_t limit) {
            const auto start = Clock::now();
            auto page = inner(id, offset, limit);
            const auto end = Clock::now();
            readTook = (end - start).count();
            answered = end.time_since_epoch().count();
            return page;
        };
        qv::ThreadModel thread(source, large.conversation, pools);
        Clock::time_point inModel;
        // Each insertion overwrites inModel, so after a page it holds the moment of the last one.
        QObject::connect(thread.messages(), &QAbstractItemModel::rowsInserted, [&] { inModel = Clock::now(); });
        // 51 pages: the first and 50 earlier ones. Events have to be processed here, because the
        // page reaches the model on this thread.
        for (int page = 0; page <= 50; ++page) {
            thread.loadMore();
            while (thread.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const auto answer = Clock::time_point(Clock::duration(answered.load()));
            const double toRows = std::chrono::duration<double, std::milli>(inModel - answer).count();
            answerToRowsMs += toRows;
            worstAnswerToRowsMs = std::max(worstAnswerToRowsMs, toRows);
            coreMs += std::chrono::duration<double, std::milli>(Clock::duration(readTook.load())).count();
            ++pages;
        }
        // Read while thread still holds its pages; the last iteration's figure is the one
        // reported.
        rss = residentMegabytes();
        state.counters["messages_loaded"] = thread.loadedCount();
    }
    // pages runs on across iterations, so three of them average over 153 pages.
    state.counters["answer_to_rows_ms_per_page"] = answerToRowsMs / pages;
    state.counters["answer_to_rows_ms_worst"] = worstAnswerToRowsMs;
    state.counters["core_read_ms_per_page"] = coreMs / pages;
    state.counters["resident_MB_after"] = rss;
}
BENCHMARK(BM_FirstPageThenFiftyEarlier)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole process with the thread pane drawn over 10,200 loaded messages,
// scrolled from the newest to the oldest and back.
void BM_ThreadPaneOverTenThousandMessages(benchmark::State& state) {
    auto& large = largeThread();
    double rss = 0;
    for (auto _ : state) {
        qv::WorkerPools pools;
        qv::ThreadModel thread(large.session, large.conversation, pools);
        for (int page = 0; page <= 50; ++page) {
            thread.loadMore();
            while (thread.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // Declared after thread, so the view is destroyed first and does not outlive the model it
        // shows.
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // Initial properties have to be set before setSource(), which creates the root object with
        // them.
        view.setInitialProperties({{QStringLiteral("thread"), QVariant::fromValue(&thread)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Quorvance/Ui/conversation/ThreadView.qml")));
        view.resize(900, 800);
        view.show();
        auto* list = view.rootObject() ? view.rootObject()->findChild<QQuickItem*>(QStringLiteral("threadList")) : nullptr;
        if (!list) {
            state.SkipWithError("the thread pane did not load");
            break;
        }
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Goes to the beginning, the end and the beginning again, processing events in between so
        // that each position can be drawn.
        for (int step = 0; step < 3; ++step) {
            QMetaObject::invokeMethod(list, step % 2 ? "positionViewAtEnd" : "positionViewAtBeginning");
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        rss = residentMegabytes();
    }
    state.counters["resident_MB_whole_process"] = rss;
}
BENCHMARK(BM_ThreadPaneOverTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(1);

// 2,000 conversations as a phone holds them: names, numbers, addresses and
// groups of a few participants.
std::vector<core_client::Conversation> twoThousandConversations() {
    static const char* const first[] = {"Ann", "Bob", "Chloé", "Dan", "Eva", "Farid", "Grace", "Hiro", "Ines", "José"};
    static const char* const last[] = {"Archer", "Brooks", "Dubois", "Evans", "Fischer", "García", "Hughes", "Ito"};
    std::vector<core_client::Conversation> list;
    // Ten first names and eight last names give 80 titles, each used 25 times: Grace Hughes is at
    // i = 66, 146 and so on. Steps of 37 keep the numbers distinct, from 1,000,000 to 1,073,963
    // after +1555. Every seventh entry is a group of three participants, 286 in all.
    for (int i = 0; i < 2000; ++i) {
        core_client::Conversation c;
        c.id = i + 1;
        const std::string number = "+1555" + std::to_string(1'000'000 + i * 37);
        c.isGroup = i % 7 == 0;
        c.identifier = c.isGroup ? "chat" + std::to_string(900'000 + i) : number;
        c.title = std::string(first[i % 10]) + " " + last[(i / 10) % 8];
        c.service = i % 3 ? "iMessage" : "SMS";
        c.participants.push_back({number, c.title});
        if (c.isGroup) {
            c.participants.push_back({"friend" + std::to_string(i) + "@example.com", std::nullopt});
            c.participants.push_back({"+1555" + std::to_string(2'000'000 + i), std::nullopt});
        }
        c.messageCount = i * 3;
        list.push_back(std::move(c));
    }
    return list;
}

void BM_FilterTwoThousandConversationsPerKeystroke(benchmark::State& state) {
    const auto conversations = twoThousandConversations();
    const QString typed = QStringLiteral("grace hughes");
    std::size_t matches = 0;
    int keystroke = 0;
    for (auto _ : state) {
        // Grows the query by one character per iteration, from g to the full 12 characters, then
        // starts over at g. The time reported is thus a mean over short and long queries.
        const QString query = typed.left(1 + keystroke++ % typed.size());
        matches += qv::filterConversations(conversations, query).size();
    }
    benchmark::DoNotOptimize(matches);
}
BENCHMARK(BM_FilterTwoThousandConversationsPerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

// The plugins of statically linked QML modules need these references, or the linker may leave them
// out. The macros have to stay outside the namespace, as they declare symbols by their global
// names.
Q_IMPORT_QML_PLUGIN(Quorvance_UiPlugin)
Q_IMPORT_QML_PLUGIN(Quorvance_ModelsPlugin)

int main(int argc, char** argv) {
    return run_window_benchmarks(argc, argv, prepare_views);
}
