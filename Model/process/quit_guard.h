// Asks before the process ends, or a window with its own work closes, while
// work that must not be cut off runs (an export, whose half-written folder
// would look like evidence). Each holder says whether it runs, what the
// question says about it and how to stop it; a window asks the guard whether
// the program may quit (or, while another window stays, whether it may close
// itself), and after the user has confirmed, the guard stops the work and
// signals readyToQuit (readyToCloseWindow) once it no longer runs.
//
// One question is open at a time, in the window that asked first, however
// many windows ask while it is open: each later ask brings that window
// forward with its question. It goes unanswered with that window.
// Only the user's answer ends it: when the work ends by itself while the
// question is open, the question says so and still waits. Declining (keeping
// the work) forgets the request.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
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

// What the user is about to do while the work runs.
enum class Leaving { Quit, CloseWindow };

class QuitGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppModel")
    Q_PROPERTY(bool quitting READ quitting NOTIFY changed)
    // The question is shown and unanswered: from the ask until the user
    // keeps the work, confirms, or the asking window goes.
    Q_PROPERTY(bool questionOpen READ questionOpen NOTIFY changed)
    Q_PROPERTY(qv::QuitQuestion question READ question NOTIFY changed)

public:
    struct Holder {
        // The question's texts for what the user is about to do, as things
        // stand: while the work runs, and after it has ended.
        std::function<QuitQuestion(Leaving)> question;
        std::function<bool()> running;
        std::function<void(Leaving)> stop;
    };

    explicit QuitGuard(QObject* parent = nullptr) : QObject(parent) {}

    // `changed`: a signal of `source` emitted whenever the holder's running
    // state or its texts may have changed. The holder goes with `source`.
    template <typename Source, typename Signal>
    void add(const Source* source, Signal changed, Holder holder) {
        holders_.push_back({source, std::move(holder)});
        connect(source, changed, this, &QuitGuard::recheck);
        connect(source, &QObject::destroyed, this, &QuitGuard::forget);
    }

    bool anyRunning() const;
    bool quitting() const { return quitting_; }
    bool questionOpen() const { return asking_; }
    // While the question is open: its texts as things stand. Otherwise the
    // quit question of the first running holder; empty when none runs.
    QuitQuestion question() const;

    // The program is about to quit, asked by `window` (none: whichever
    // window shows the question): true when nothing runs. Otherwise false,
    // and unless the user has already confirmed, asks, or while a question
    // is open, brings it forward.
    Q_INVOKABLE bool mayClose(QObject* window = nullptr);
    // `window` is about to close while others stay: true unless the holder
    // `work` (the window's own work) runs. Otherwise false, and unless the
    // program quits, asks in that window, or while a question is open,
    // brings it forward.
    Q_INVOKABLE bool mayCloseWindowAlone(QObject* window, QObject* work);
    // `window`, whose own work is `work`, is about to close. While another
    // window stays shown (`othersShown`) that window alone closes
    // (mayCloseWindowAlone); the last window closing is the program quitting
    // (mayClose).
    Q_INVOKABLE bool mayCloseWindowOrQuit(QObject* window, QObject* work, bool othersShown);
    // The user confirmed the open question: the work asked about is
    // stopped; readyToQuit (or readyToCloseWindow) follows once it no longer
    // runs, on a later turn.
    Q_INVOKABLE void confirm();
    // The program quits, whatever is asked (a signal asked it, or the user
    // confirmed quitting): every holder is stopped; readyToQuit follows once
    // none runs, on a later turn.
    Q_INVOKABLE void confirmQuit();
    // The user chose to keep the work running: no quit is pending any more.
    Q_INVOKABLE void declineQuit();

signals:
    void changed();
    // The question is to be shown in `window` (null: in any).
    void confirmationNeeded(QObject* window);
    // Asked again while the question is open in `window` (null: in any):
    // that window comes forward, so that the ask is seen answered there.
    void askedAgain(QObject* window);
    void readyToQuit();
    // A window whose closing the user confirmed may close now.
    void readyToCloseWindow(QObject* window);

private:
    struct Held {
        const QObject* source;
        Holder holder;
    };
    const Held* held(const QObject* source) const;
    void ask(QObject* window, const QObject* about, Leaving leaving);
    // Asks, or brings the open question forward; nothing once quitting.
    void askOrRecall(QObject* window, const QObject* about, Leaving leaving);
    void endQuestion();
    void recheck();
    void forget(QObject* source);
    // Emits changed when what the views read differs from what they last read.
    void announce();

    struct Shown {
        bool asking = false;
        bool quitting = false;
        QuitQuestion question;
        bool operator==(const Shown&) const = default;
    };
    struct PendingClose {
        const QObject* work;
        QPointer<QObject> window;
    };

    std::vector<Held> holders_;
    QMetaObject::Connection askedIn_;  // the asking window going ends the question
    bool asking_ = false;              // the question is open, unanswered
    Leaving leaving_ = Leaving::Quit;  // what the open question is about
    QPointer<QObject> askedWindow_;
    const QObject* askedAbout_ = nullptr;  // the holder whose work the question names
    QuitQuestion lastQuestion_;            // its texts, kept should the holder go
    std::vector<PendingClose> pendingCloses_;  // confirmed, waiting for their work to stop
    Shown shown_;
    bool quitting_ = false;
    bool signalled_ = false;
};

}  // namespace qv
