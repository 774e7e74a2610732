/*
 * Carries termination signals into the event loop through a pipe. The handler writes the signal's
 * number as one byte, the notifier sees the read end become readable, and drain() emits received()
 * for each byte. The write end must be set before the handlers are installed.
 */
#include "termination_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace qv {

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT};

// The write end of the pipe the handler writes to: the only thing a signal
// handler may reach.
volatile std::sig_atomic_t writeEnd = -1;
std::array<struct sigaction, handledSignals.size()> previousActions{};

extern "C" void onTerminationSignal(int signal) {
    // The handler may interrupt code that is about to read errno, which write() can change.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A write end other than -1 marks a living object.
    if (writeEnd != -1) throw std::logic_error("termination signals are already handled");
    int ends[2];
    // Non-blocking reads let drain() stop once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for termination signals");
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handledSignals.size(); ++i) ::sigaction(handledSignals[i], &action, &previousActions[i]);
}

TerminationSignals::~TerminationSignals() {
    // Handlers go first, so that a later signal does not write to a closed pipe.
    for (std::size_t i = 0; i < handledSignals.size(); ++i) ::sigaction(handledSignals[i], &previousActions[i], nullptr);
    notifier_.reset();
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd_);
}

void TerminationSignals::drain() {
    unsigned char byte = 0;
    while (::read(readEnd_, &byte, 1) == 1) emit received(byte);
}

}  // namespace qv
