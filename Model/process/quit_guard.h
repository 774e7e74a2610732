// Asks before the process ends while work that must not be cut off runs (an
// export, whose half-written folder would look like evidence). Each holder
// says whether it runs and how to stop it; a window asks the guard whether
// the program may quit, and after the user has confirmed, the guard stops
// every holder and signals readyToQuit once none runs any more. The question
// is asked once, in the window that asked first, however many windows ask
// while it is open; it goes unanswered with that window. When the work ends by itself while the question is still
// open, nothing is left to lose and the user did ask to quit: readyToQuit
// follows as if confirmed. Declining (keeping the work) forgets the request.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>
#include <QtQml/qqmlregistration.h>

namespace qv {

// The confirmation's texts: title, message, and the two buttons'. All empty
// while nothing runs.
struct QuitQuestion {
    Q_GADGET
    QML_VALUE_TYPE(quitQuestion)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(QString stopLabel MEMBER stopLabel CONSTANT)
    Q_PROPERTY(QString keepLabel MEMBER keepLabel CONSTANT)

public:
    QString title;
    QString message;
    QString stopLabel;
    QString keepLabel;
    bool operator==(const QuitQuestion&) const = default;
};

class QuitGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
    Q_PROPERTY(bool quitting READ quitting NOTIFY changed)
    // The question is shown and unanswered: from the ask until the user
    // keeps the work, confirms, the asking window goes, or the work ends.
    Q_PROPERTY(bool questionOpen READ questionOpen NOTIFY changed)
    Q_PROPERTY(qv::QuitQuestion question READ question NOTIFY changed)

public:
    struct Holder {
        // The confirmation's texts: title, message, and the two buttons'.
        QString title;
        QString message;
        QString stopLabel;
        QString keepLabel;
        std::function<bool()> running;
        std::function<void()> stop;
    };

    explicit QuitGuard(QObject* parent = nullptr) : QObject(parent) {}

    // `ended`: a signal of `source` emitted whenever the holder's running
    // state may have changed. The holder goes with `source`.
    template <typename Source, typename Signal>
    void add(const Source* source, Signal ended, Holder holder) {
        holders_.push_back({source, std::move(holder)});
        connect(source, ended, this, &QuitGuard::recheck);
        connect(source, &QObject::destroyed, this, &QuitGuard::forget);
    }

    bool anyRunning() const;
    bool quitting() const { return quitting_; }
    bool questionOpen() const { return asking_; }
    // The texts of the first running holder; empty when none runs.
    QuitQuestion question() const;

    // The program is about to quit, asked by `window` (none: whichever
    // window shows the question): true when nothing runs. Otherwise false,
    // and unless the user has already confirmed or is being asked, asks.
    Q_INVOKABLE bool mayClose(QObject* window = nullptr);
    // The user confirmed: every holder is stopped; readyToQuit follows once
    // none runs (on the next turn when none ran).
    Q_INVOKABLE void confirmQuit();
    // The user chose to keep the work running: no quit is pending any more.
    Q_INVOKABLE void declineQuit();

signals:
    void changed();
    // The question is to be shown in `window` (null: in any).
    void confirmationNeeded(QObject* window);
    void readyToQuit();

private:
    void recheck();
    void forget(QObject* source);

    struct Held {
        const QObject* source;
        Holder holder;
    };
    std::vector<Held> holders_;
    QMetaObject::Connection askedIn_;  // the asking window going ends the question
    bool asking_ = false;  // the question is open, unanswered
    bool quitting_ = false;
    bool signalled_ = false;
};

}  // namespace qv
