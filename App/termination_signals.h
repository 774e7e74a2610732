// SIGTERM and SIGINT as events of the main thread: the default action would
// end the process on the spot, with the opened backups still decrypted in the
// work folder. While an object of this class lives, each such signal only
// wakes the event loop, which emits received().
//
// One object at a time in a process (a signal handler has no object to reach
// but a static one); the previous handlers come back when it goes.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace qv {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    void drain();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qv
