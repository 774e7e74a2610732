#include "process/quit_guard.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace qv {
namespace {

TEST(QuitGuard, TheQuestionIsOpenFromTheAskUntilItIsAnsweredOrNothingIsLeftToLose) {
    QObject source;
    bool running = false;
    QuitGuard quit;
    quit.add(&source, &QObject::objectNameChanged,
             QuitGuard::Holder{"t", "m", "stop", "keep", [&running] { return running; }, [] {}});
    QSignalSpy changes(&quit, &QuitGuard::changed);
    const auto seen = [&] {
        const bool changed = !changes.isEmpty();
        changes.clear();
        return changed;
    };

    // Nothing runs: nothing is asked.
    EXPECT_TRUE(quit.mayClose());
    EXPECT_FALSE(quit.questionOpen());

    // Asked, then kept: closed again, and the views hear of it.
    running = true;
    auto window = std::make_unique<QObject>();
    EXPECT_FALSE(quit.mayClose(window.get()));
    EXPECT_TRUE(quit.questionOpen());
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

    // Asked, and the work ends meanwhile: closed, and quitting.
    EXPECT_FALSE(quit.mayClose());
    EXPECT_TRUE(quit.questionOpen());
    running = false;
    source.setObjectName("ended");
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_TRUE(quit.quitting());
    EXPECT_TRUE(seen());
    // Quitting: a later ask asks nothing.
    running = true;
    EXPECT_FALSE(quit.mayClose());
    EXPECT_FALSE(quit.questionOpen());
}

TEST(QuitGuard, ConfirmingClosesTheQuestion) {
    QObject source;
    bool running = true;
    QuitGuard quit;
    quit.add(&source, &QObject::objectNameChanged,
             QuitGuard::Holder{"t", "m", "stop", "keep", [&running] { return running; }, [] {}});
    EXPECT_FALSE(quit.mayClose());
    EXPECT_TRUE(quit.questionOpen());
    QSignalSpy changes(&quit, &QuitGuard::changed);
    quit.confirmQuit();
    EXPECT_FALSE(quit.questionOpen());
    EXPECT_TRUE(quit.quitting());
    EXPECT_FALSE(changes.isEmpty());
}

}  // namespace
}  // namespace qv
