// The thread pane opened on a conversation whose newest message is 10,000,
// 100,000 or 1,000,000 characters long (a forwarded log: lines of words; or
// one paragraph of words, lines=0), or 100 characters long (the cost of
// showing an ordinary thread), through the real core and the real views, in
// an offscreen window. Reports the time from showing the pane to its first
// frame with the long message in view, and the longest time the main thread
// left an event waiting meanwhile and while the view is scrolled through the
// message (a helper thread posts an event every 5 ms and measures how late
// each is handled: the delay a key press or a click would see).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

#include "core_client/session.h"
#include "process/worker_pools.h"
#include "thread/thread_model.h"
#include "window_backups.h"
#include "window_benchmarks.h"

namespace {

using Clock = std::chrono::steady_clock;

// A backup whose one conversation holds 20 short messages and then the long one.
struct LongMessageThread {
    QTemporaryDir dir;
    std::shared_ptr<core_client::BackupSession> session;
    core_client::Conversation conversation;

    LongMessageThread(std::size_t length, bool lines) {
        const std::filesystem::path root = dir.path().toStdString();
        writeLongMessageBackup(root, length, lines);
        session = std::make_shared<core_client::BackupSession>(
            core_client::BackupSession::open((root / "backup").string(), std::nullopt, (root / "work").string()));
        conversation = session->conversations().front();
    }
};

// The longest delay, in milliseconds, between an event being posted to the
// main thread and its being handled, over the probe's life.
class StallProbe {
public:
    StallProbe() : thread_([this] { run(); }) {}
    ~StallProbe() {
        stop_ = true;
        thread_.join();
    }
    double worst_ms() const { return worst_us_.load() / 1000.0; }
    void reset() { worst_us_ = 0; }

private:
    void run() {
        while (!stop_) {
            if (!pending_.exchange(true)) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    qApp,
                    [this, posted] {
                        const auto late = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted);
                        worst_us_ = std::max<long long>(worst_us_.load(), late.count());
                        pending_ = false;
                    },
                    Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> pending_{false};
    std::atomic<long long> worst_us_{0};
    std::thread thread_;
};

void BM_ShowThreadWithLongMessage(benchmark::State& state) {
    LongMessageThread data(static_cast<std::size_t>(state.range(0)), state.range(1) == 1);
    double show_ms = 0, show_stall_ms = 0, scroll_stall_ms = 0;
    for (auto _ : state) {
        qv::WorkerPools pools;
        qv::ThreadModel thread(data.session, data.conversation, pools);
        thread.loadMore();
        while (thread.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        StallProbe probe;
        QQuickView view;
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setInitialProperties({{QStringLiteral("thread"), QVariant::fromValue(&thread)}});
        bool framed = false;
        QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { framed = true; });
        QElapsedTimer timer;
        timer.start();
        view.setSource(QUrl(QStringLiteral("qrc:/Quorvance/Ui/conversation/ThreadView.qml")));
        view.resize(1000, 800);
        view.show();
        auto* list = view.rootObject() ? view.rootObject()->findChild<QQuickItem*>(QStringLiteral("threadList")) : nullptr;
        if (!list) {
            state.SkipWithError("the thread pane did not load");
            return;
        }
        // Shown: the list's last row (the end of the long message) made and
        // a frame drawn after it.
        auto lastRowMade = [&] {
            const int last = list->property("count").toInt() - 1;
            QQuickItem* item = nullptr;
            if (last >= 0)
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, last));
            return item != nullptr;
        };
        while (!lastRowMade() && timer.elapsed() < 600'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A frame is asked for: a pane that has stopped changing draws none.
        framed = false;
        view.update();
        while (!framed && timer.elapsed() < 600'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        show_ms = static_cast<double>(timer.elapsed());
        show_stall_ms = probe.worst_ms();

        // Through the message from its end to its start and back, a page at a time.
        probe.reset();
        const double page = view.height() * 0.9;
        for (int direction : {-1, 1}) {
            for (int step = 0; step < 400; ++step) {
                const double origin = list->property("originY").toDouble();
                const double top = origin - list->property("topMargin").toDouble();
                const double bottom = origin + list->property("contentHeight").toDouble() +
                                      list->property("bottomMargin").toDouble() - list->height();
                const double y = list->property("contentY").toDouble();
                const double next = std::clamp(y + direction * page, top, std::max(top, bottom));
                if (next == y) break;
                list->setProperty("contentY", next);
                for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        scroll_stall_ms = probe.worst_ms();
    }
    state.counters["show_ms"] = show_ms;
    state.counters["longest_stall_showing_ms"] = show_stall_ms;
    state.counters["longest_stall_scrolling_ms"] = scroll_stall_ms;
}
BENCHMARK(BM_ShowThreadWithLongMessage)
    ->ArgNames({"chars", "lines"})
    ->ArgsProduct({{100, 10'000, 100'000, 1'000'000}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

Q_IMPORT_QML_PLUGIN(Quorvance_UiPlugin)
Q_IMPORT_QML_PLUGIN(Quorvance_ModelsPlugin)

int main(int argc, char** argv) {
    return run_window_benchmarks(argc, argv, prepare_views);
}
