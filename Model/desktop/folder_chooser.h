// The dialog in which the user picks a folder (an export's destination, a
// backup to open): the desktop's own where the platform offers one, else
// Qt's widget dialog, drawn in the window's appearance. Qt's dialog shows the
// title and the message in lines above its list, where the user reads them
// also when no window manager draws a title bar, and opens wide enough for
// every column of its list. It opens at the start folder (the user's home
// when that is no folder) with nothing selected; its confirm button takes the
// folder shown, or the child the user selected there; the user can make a
// new folder in it. The platform's dialog is application-modal over the
// window.
//
// QML asks through FolderChooserDialog, which reaches the engine's chooser
// (qv::qmlService); view tests provide one that records and answers.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <QtQml/qqmlregistration.h>

class QFileDialog;
class QWindow;

namespace qv {

class FolderChooser : public QObject {
    Q_OBJECT

public:
    struct Request {
        QString title;    // empty: the window's title is the message
        QString message;  // what to choose and why; may be empty
        QString acceptLabel;  // empty: the dialog's own
        QString startFolder;
        QWindow* over = nullptr;
        bool dark = false;
    };
    // The chosen folder's path, or nothing when the user cancelled.
    using Done = std::function<void(std::optional<QString> folder)>;

    explicit FolderChooser(QObject* parent = nullptr);
    ~FolderChooser() override;

    // Shows the dialog and returns at once; `done` follows on the main thread.
    // Needs a QApplication; without one, or while a dialog of this chooser is
    // open, the request is cancelled at once.
    virtual void choose(const Request& request, Done done);

    // The folder a request starts in.
    static QString startFolder(const QString& requested);

private:
    QPointer<QFileDialog> dialog_;
};

// A folder chooser declared in QML: set its texts and start folder, call
// open(), and hear accepted(folder) or rejected().
class FolderChooserDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER title_ NOTIFY textsChanged)
    Q_PROPERTY(QString message MEMBER message_ NOTIFY textsChanged)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel_ NOTIFY textsChanged)
    Q_PROPERTY(QString startFolder MEMBER startFolder_ NOTIFY textsChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    // The folder last chosen, as a file URL (a path may hold '#' or '%').
    Q_PROPERTY(QUrl selectedFolder READ selectedFolder NOTIFY selectedFolderChanged)

public:
    explicit FolderChooserDialog(QObject* parent = nullptr);

    bool isVisible() const { return visible_; }
    QUrl selectedFolder() const { return QUrl::fromLocalFile(selected_); }
    // Shows the chooser over the window this object belongs to; ignored
    // while it is shown.
    Q_INVOKABLE void open();

signals:
    void textsChanged();
    void visibleChanged();
    void selectedFolderChanged();
    void accepted(const QString& folder);
    void rejected();

private:
    QString title_;
    QString message_;
    QString acceptLabel_;
    QString startFolder_;
    QString selected_;
    bool visible_ = false;
};

}  // namespace qv
