#include "process/quit_guard.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qv {
namespace {

// A holder's work: whether it runs, and each stop asked of it. Its question's
// title names the work, what the user is about to do and whether it runs.
struct Work {
    QString name;
    bool running = false;
    std::vector<Leaving> stops;

    QuitGuard::Holder holder() {
        return {[this](Leaving leaving) {
                    return QuitQuestion{name + (leaving == Leaving::Quit ? " quit" : " close") +
                                            (running ? "" : " ended"),
                                        "m", "stop", "keep"};
                },
                [this] { return running; }, [this](Leaving leaving) { stops.push_back(leaving); }};
    }
};

TEST(QuitGuard, TheQuestionIsOpenFromTheAskUntilTheUserAnswersIt) {
    QObject source;
    Work work{"w"};
    QuitGuard quit;
    quit.add(&source, &QObject::objectNameChanged, work.holder());
    QSignalSpy changes(&quit, &QuitGuard::changed);
    QSignalSpy ready(&quit, &QuitGuard::readyToQuit);
    const auto seen = [&] {
        const bool changed = !changes.isEmpty();
        changes.clear();
        return changed;
    };

    // Nothing runs: nothing is asked.
    EXPECT_TRUE(quit.mayClose());
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_EQ(quit.question(), QuitQuestion{});

    // Asked, then kept: closed again, and the views hear of it.
    work.running = true;
    auto window = std::make_unique<QObject>();
    EXPECT_FALSE(quit.mayClose(window.get()));
    EXPECT_TRUE(quit.questionOpen());
    EXPECT_EQ(quit.question().title, "w quit");
    EXPECT_TRUE(seen());
    quit.declineQuit();
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_TRUE(seen());
    quit.declineQuit();
    EXPECT_FALSE(seen()) << "declining twice is once";

    // Asked in a window that goes: the question goes with it.
    EXPECT_FALSE(quit.mayClose(window.get()));
    EXPECT_TRUE(quit.questionOpen());
    window.reset();
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_TRUE(seen());

    // Asked, and the work ends meanwhile: the question says so and waits
    // for the answer; nothing quits by itself.
    EXPECT_FALSE(quit.mayClose());
    work.running = false;
    source.setObjectName("ended");
    EXPECT_TRUE(quit.questionOpen());
    EXPECT_EQ(quit.question().title, "w quit ended");
    EXPECT_TRUE(seen());
    QTest::qWait(20);
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_FALSE(quit.quitting());
    // Answered: quitting, on a later turn.
    quit.confirmQuit();
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_TRUE(quit.quitting());
    EXPECT_TRUE(ready.isEmpty());
    QTRY_COMPARE(ready.size(), 1);
    EXPECT_TRUE(work.stops.empty()) << "nothing ran to stop";
    // Quitting: a later ask asks nothing.
    work.running = true;
    EXPECT_FALSE(quit.mayClose());
    EXPECT_FALSE(quit.questionOpen());
}

TEST(QuitGuard, ConfirmingClosesTheQuestion) {
    QObject source;
    Work work{"w", true};
    QuitGuard quit;
    quit.add(&source, &QObject::objectNameChanged, work.holder());
    EXPECT_FALSE(quit.mayClose());
    EXPECT_TRUE(quit.questionOpen());
    QSignalSpy changes(&quit, &QuitGuard::changed);
    quit.confirmQuit();
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_TRUE(quit.quitting());
    EXPECT_FALSE(changes.isEmpty());
    EXPECT_EQ(work.stops, std::vector{Leaving::Quit});
}

// A closing window is that window alone while others stay shown, and the
// program quitting when it is the last: what runs elsewhere counts only then.
TEST(QuitGuard, AClosingWindowIsTheProgramQuittingOnlyWhenItIsTheLast) {
    struct Case {
        bool ownRuns, othersShown, mayClose;
        const char* asked;  // the question's title, or "" when none
    };
    for (const Case& c : {Case{false, true, true, ""}, Case{false, false, false, "other quit"},
                          Case{true, true, false, "own close"}, Case{true, false, false, "other quit"}}) {
        SCOPED_TRACE(testing::Message() << "own runs " << c.ownRuns << ", others shown " << c.othersShown);
        QObject ownSource, otherSource, window;
        Work own{"own", c.ownRuns}, other{"other", true};
        QuitGuard quit;
        quit.add(&otherSource, &QObject::objectNameChanged, other.holder());
        quit.add(&ownSource, &QObject::objectNameChanged, own.holder());
        EXPECT_EQ(quit.mayCloseWindowOrQuit(&window, &ownSource, c.othersShown), c.mayClose);
        EXPECT_EQ(quit.questionOpen() ? quit.question().title : QString(), QString(c.asked));
    }
}

// A window closing while another stays asks about its own work alone, and
// closes once the user confirmed and that work has stopped; the program goes on.
TEST(QuitGuard, AWindowClosingAsksAboutItsOwnWorkAndClosesOnceItStopped) {
    QObject ownSource, otherSource;
    Work own{"own"}, other{"other", true};
    QuitGuard quit;
    quit.add(&otherSource, &QObject::objectNameChanged, other.holder());
    quit.add(&ownSource, &QObject::objectNameChanged, own.holder());
    QObject window;
    QSignalSpy asked(&quit, &QuitGuard::confirmationNeeded);
    QSignalSpy closable(&quit, &QuitGuard::readyToCloseWindow);
    QSignalSpy ready(&quit, &QuitGuard::readyToQuit);

    // Its own work does not run: it closes, whatever else runs.
    EXPECT_TRUE(quit.mayCloseWindowAlone(&window, &ownSource));
    EXPECT_TRUE(asked.isEmpty());

    own.running = true;
    EXPECT_FALSE(quit.mayCloseWindowAlone(&window, &ownSource));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).value<QObject*>(), &window);
    EXPECT_EQ(quit.question().title, "own close");
    // Asked again, or asked to quit or close elsewhere, while it is open: no
    // second question, but each ask brings the window that shows it forward.
    QSignalSpy recalled(&quit, &QuitGuard::askedAgain);
    QObject elsewhere;
    EXPECT_FALSE(quit.mayCloseWindowAlone(&window, &ownSource));
    EXPECT_FALSE(quit.mayClose(&elsewhere));
    EXPECT_FALSE(quit.mayCloseWindowOrQuit(&elsewhere, &otherSource, true));
    EXPECT_EQ(asked.size(), 1);
    ASSERT_EQ(recalled.size(), 3);
    for (const QList<QVariant>& recall : recalled) EXPECT_EQ(recall.at(0).value<QObject*>(), &window);
    EXPECT_EQ(quit.question().title, "own close") << "still the first ask's question";

    // The work reaches a point where its texts change: the question follows.
    own.name = "own, later";
    ownSource.setObjectName("later");
    EXPECT_EQ(quit.question().title, "own, later close");

    quit.confirm();
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_FALSE(quit.quitting());
    EXPECT_EQ(own.stops, std::vector{Leaving::CloseWindow});
    EXPECT_TRUE(other.stops.empty());
    QTest::qWait(20);
    EXPECT_TRUE(closable.isEmpty()) << "not while it still runs";
    own.running = false;
    ownSource.setObjectName("stopped");
    ASSERT_EQ(closable.size(), 1);
    EXPECT_EQ(closable.at(0).at(0).value<QObject*>(), &window);
    QTest::qWait(20);
    EXPECT_EQ(closable.size(), 1);
    EXPECT_TRUE(ready.isEmpty());

    // Its work ends while the question is open: the question says so and waits.
    own.running = true;
    EXPECT_FALSE(quit.mayCloseWindowAlone(&window, &ownSource));
    own.running = false;
    ownSource.setObjectName("ended");
    EXPECT_TRUE(quit.questionOpen());
    EXPECT_EQ(quit.question().title, "own, later close ended");
    QTest::qWait(20);
    EXPECT_EQ(closable.size(), 1);
    quit.confirm();
    QTRY_COMPARE(closable.size(), 2);
    EXPECT_EQ(own.stops.size(), 1u) << "nothing ran to stop";

    // A signal while a window's question is open quits the program.
    own.running = true;
    EXPECT_FALSE(quit.mayCloseWindowAlone(&window, &ownSource));
    quit.confirmQuit();
    EXPECT_TRUE(quit.quitting());
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_EQ(own.stops.back(), Leaving::Quit);
    EXPECT_EQ(other.stops, std::vector{Leaving::Quit});
}

}  // namespace
}  // namespace qv
