/*
 * Shows one folder dialog at a time and answers through a callback, with nothing when the user
 * cancels or no dialog can be shown. FolderChooserDialog is the QML side: it finds the window to
 * sit over, hands a request to the engine's FolderChooser and turns the answer into property
 * changes and signals. The callback may run before choose() returns, so callers must have their
 * state ready first.
 */
#include "platform/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include "platform/appearance.h"
#include "platform/qml_services.h"

namespace qv {

namespace {

// The widget dialog's colours, from the window's palette of the same
// appearance: cards for the dialog, fields for its lists, the accent for
// selections.
QPalette dialogPalette(bool dark) {
    const QColor window = dark ? QColor(0x17, 0x1A, 0x21) : QColor(0xF6, 0xF6, 0xF8);
    const QColor button = dark ? QColor(0x1D, 0x20, 0x29) : QColor(0xFF, 0xFF, 0xFF);
    const QColor base = dark ? QColor(0x0B, 0x0D, 0x11) : QColor(0xFF, 0xFF, 0xFF);
    const QColor alternate = dark ? QColor(0x1B, 0x1E, 0x26) : QColor(0xF3, 0xF3, 0xF5);
    const QColor text = dark ? QColor(0xDA, 0xDA, 0xDB) : QColor(0x26, 0x26, 0x26);
    const QColor faint = dark ? QColor(0x49, 0x4A, 0x4E) : QColor(0xB4, 0xB4, 0xB6);
    const QColor accent(61, 139, 255);
    // This constructor derives the roles not set below, such as borders and shadows, from the two
    // colours given.
    QPalette palette(button, window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, alternate);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, faint);
        palette.setColor(group, QPalette::ToolTipBase, button);
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    // The loop above leaves the disabled group out, so its text roles are dimmed here; otherwise
    // disabled entries would keep derived colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faint);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

}  // namespace

FolderChooser::FolderChooser(QObject* parent) : QObject(parent) {}

FolderChooser::~FolderChooser() {
    // The dialog has no parent that would delete it, so one still open must go with the chooser.
    if (dialog_) delete dialog_.data();
}

QString FolderChooser::startFolder(const QString& requested) {
    // A requested folder that is empty, gone or really a file falls back to the home folder.
    if (!requested.isEmpty() && QFileInfo(requested).isDir()) return requested;
    return QDir::homePath();
}

void FolderChooser::choose(const Request& request, Done done) {
    // QFileDialog is a widget, and widgets need a QApplication; a QGuiApplication is enough for Qt
    // Quick but not for this.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("FolderChooser: the folder dialog needs a QApplication");
        done(std::nullopt);
        return;
    }
    // The open dialog keeps its own callback; the later request is answered at once with nothing.
    if (dialog_) {
        done(std::nullopt);
        return;
    }
    auto* dialog = new QFileDialog(nullptr, request.title, startFolder(request.startFolder));
    dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog->setPalette(dialogPalette(request.dark));
    dialog->setWindowModality(Qt::ApplicationModal);
    if (request.over) {
        // windowHandle() is null until the native window exists, and asking for winId() creates
        // it. Without this the transient parent could not be set before the dialog is shown.
        dialog->winId();
        if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(request.over);
    }
    // finished comes for acceptance and for cancelling alike, so one connection answers both. The
    // raw dialog pointer is valid here because the dialog itself is emitting.
    connect(dialog, &QDialog::finished, this, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    // Returns at once; the answer comes later from the event loop.
    dialog->show();
}

FolderChooserDialog::FolderChooserDialog(QObject* parent) : QObject(parent) {}

void FolderChooserDialog::open() {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine || visible_) return;
    FolderChooser::Request request{title_, acceptLabel_, startFolder_, nullptr, qmlService<Appearance>(*engine)->dark()};
    // The walk ends at the nearest ancestor that yields a window. An item not yet placed in a
    // window yields null, and the walk goes on to its parent.
    for (QObject* ancestor = parent(); ancestor && !request.over; ancestor = ancestor->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(ancestor))
            request.over = item->window();
        else if (auto* window = qobject_cast<QWindow*>(ancestor))
            request.over = window;
    }
    // Declared in a popup, which is no item: the window the user acts in.
    if (!request.over) request.over = QGuiApplication::focusWindow();
    // Set before choose(), which may answer within the call: set afterwards, the flag would stay
    // true and block later opens.
    visible_ = true;
    emit visibleChanged();
    qmlService<FolderChooser>(*engine)->choose(request, [self = QPointer(this)](std::optional<QString> folder) {
        // The QML object may be destroyed while the dialog is open; its answer is then dropped.
        if (!self) return;
        self->visible_ = false;
        emit self->visibleChanged();
        if (folder) {
            // Stored before the signals, so a handler of accepted already reads the new folder. A
            // rejection leaves the earlier choice in place.
            self->selected_ = *folder;
            emit self->selectedFolderChanged();
            emit self->accepted(*folder);
        } else {
            emit self->rejected();
        }
    });
}

}  // namespace qv
