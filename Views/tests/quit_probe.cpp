// The application as its user runs it, with the user scripted: the program's
// own start, window and end (runApplication). It opens the backup
// at <folder> with <password>, reads Ann's whole chat and extracts the
// attachment of its third message, prints "opened" and waits for a line on
// its standard input. Then it quits as it was told:
//   ctrl-q             the Quit shortcut, pressed in the window
//   new-window-ctrl-q  the New Window shortcut, then the Quit shortcut
//                      pressed in the new window, with both windows open
//   close              the window's close request, as the window manager sends it
//   signal             nothing: the test sends the signal
//
//   quorvance-quit-probe <folder> <password> <ctrl-q|new-window-ctrl-q|close|signal>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "application_main.h"
#include "application/app_model.h"
#include "application/session_model.h"
#include "thread/thread_model.h"
#include "window_application.h"

namespace {

class ScriptedUser : public QObject {
public:
    ScriptedUser(qv::WindowApplication& app, QString folder, QString password, std::string action)
        : QObject(&app.engine()),
          app_(app), folder_(std::move(folder)), password_(std::move(password)), action_(std::move(action)) {
        connect(&tick_, &QTimer::timeout, this, &ScriptedUser::step);
        tick_.start(50);
    }

private:
    QQuickWindow* window() const {
        const auto roots = app_.engine().rootObjects();
        return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.last());
    }

    // One step of the way to an opened backup with its attachment extracted.
    void step() {
        qv::AppModel& model = app_.appModel();
        qv::SessionModel* session = model.selectedSession();
        if (!session) {
            model.selectBackup(folder_);
            return;
        }
        if (session->stateKind() == qv::SessionModel::State::NeedsPassword && !askedToOpen_) {
            askedToOpen_ = true;
            session->openWithPassword(password_);
            password_.fill(QChar(0));
            return;
        }
        if (session->stateKind() == qv::SessionModel::State::Failed) fail("the backup did not open");
        qv::ThreadModel* thread = session->thread();
        if (!thread || thread->isLoading() || extracting_) return;
        if (thread->hasEarlier()) {
            thread->loadMore();
            return;
        }
        const auto* withAttachment = thread->message("m-2");
        if (!withAttachment || withAttachment->attachments.empty()) fail("no attachment in the chat");
        extracting_ = true;
        thread->attachmentURL(withAttachment->attachments.front().id, this, [this](auto resolved) {
            if (!resolved) fail("the attachment was not extracted");
            tick_.stop();
            opened();
        });
    }

    void opened() {
        std::puts("opened");
        std::fflush(stdout);
        input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(input_.get(), &QSocketNotifier::activated, this, [this] {
            input_->setEnabled(false);
            act();
        });
    }

    // As the window system hands a key press in (QTest's own key helpers take
    // the application for a widgets one here).
    static void pressCtrl(QQuickWindow* window, Qt::Key key, const QString& text) {
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window)) fail("the window never became active");
        qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::ControlModifier, text);
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::ControlModifier, text);
    }

    void act() {
        QQuickWindow* shown = window();
        if (!shown) fail("no window");
        if (action_ == "ctrl-q") {
            pressCtrl(shown, Qt::Key_Q, QStringLiteral("q"));
        } else if (action_ == "new-window-ctrl-q") {
            pressCtrl(shown, Qt::Key_N, QStringLiteral("n"));
            if (!QTest::qWaitFor([&] { return app_.windows().count() == 2; }, 20000)) fail("no second window");
            auto* second = qobject_cast<QQuickWindow*>(app_.windows().windows().back());
            if (!second || second == shown || !QTest::qWaitForWindowExposed(second)) fail("the second window is not shown");
            pressCtrl(second, Qt::Key_Q, QStringLiteral("q"));
        } else if (action_ == "close") {
            shown->close();
        }
    }

    [[noreturn]] static void fail(const char* why) {
        std::fprintf(stderr, "quit probe: %s\n", why);
        std::fflush(stderr);
        std::_Exit(3);
    }

    qv::WindowApplication& app_;
    QString folder_;
    QString password_;
    std::string action_;
    QTimer tick_;
    bool askedToOpen_ = false;
    bool extracting_ = false;
    std::unique_ptr<QSocketNotifier> input_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <password> <ctrl-q|new-window-ctrl-q|close|signal>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const std::string action = argv[3];
    // The user goes with the window's engine, whose child it is.
    return qv::runApplication(argc, argv, [&](qv::WindowApplication& app) {
        new ScriptedUser(app, folder, password, action);
    });
}
