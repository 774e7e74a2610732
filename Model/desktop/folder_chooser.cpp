/*
 * Shows Qt's widget folder dialog on behalf of a QML window and hands the chosen folder, or none,
 * to a callback. FolderChooserDialog::open() gathers its properties, the appearance and the window
 * to stay above into a request; FolderChooser::choose() builds, colours and shows the dialog from
 * it. The answer arrives later, through the dialog's finished signal, and becomes accepted or
 * rejected. A request made while a dialog is still there is answered with no folder at once.
 */
#include "desktop/folder_chooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include "look/appearance.h"
#include "shared/qml_services.h"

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
    // This constructor derives the roles that are not set below from the button and window
    // colours.
    QPalette palette(button, window);
    // Active and inactive get the same colours, so the dialog looks no different when it loses
    // focus.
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
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faint);
    // A disabled field takes the window colour and so blends into the dialog.
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

// Qt's dialog has no place for a message, and a title shows only where a
// window manager draws it: both go in lines above everything else.
void showWords(QFileDialog& dialog, const QString& title, const QString& message) {
    // Without a grid layout there is nowhere to put the lines, and the dialog stays as it is.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid || (title.isEmpty() && message.isEmpty())) return;
    // Where an item stood in the grid, kept because taking it out loses its position.
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    const int columns = grid->columnCount();
    // QGridLayout cannot insert a row, so every item is taken out and later put back one row
    // lower. Each takeAt(0) moves the next item to index 0, so the loop ends when the grid is
    // empty.
    while (grid->count() > 0) {
        Placed entry{};
        grid->getItemPosition(0, &entry.row, &entry.column, &entry.rowSpan, &entry.columnSpan);
        entry.item = grid->takeAt(0);
        placed.push_back(entry);
    }
    auto* words = new QWidget(&dialog);
    words->setObjectName(QStringLiteral("chooserWords"));
    auto* lines = new QVBoxLayout(words);
    lines->setContentsMargins(0, 0, 0, 6);
    lines->setSpacing(2);
    auto addLine = [&](const QString& text, const char* name, bool bold) {
        if (text.isEmpty()) return;
        auto* label = new QLabel(text, words);
        label->setObjectName(QLatin1String(name));
        // Plain text, so a title or message containing markup is shown as written.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        if (bold) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        lines->addWidget(label);
    };
    addLine(title, "chooserTitle", true);
    addLine(message, "chooserMessage", false);
    // Row 0 is free now, and the words span the full width of the grid.
    grid->addWidget(words, 0, 0, 1, columns);
    for (const Placed& entry : placed)
        grid->addItem(entry.item, entry.row + 1, entry.column, entry.rowSpan, entry.columnSpan);
}

// Widens the columns of Qt's detailed list to their headings and to a date,
// and the dialog until they fit: at their first sizes the dates were cut at
// the right edge behind a scroll bar.
void fitColumns(QFileDialog& dialog) {
    // Found by the object name that Qt's own dialog gives its detailed list; if it is absent, the
    // sizes are left alone.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !dialog.layout()) return;
    QHeaderView* header = tree->header();
    const int last = header->count() - 1;
    if (last < 0) return;
    // The list writes dates in the locale's short form; a wide one, with the
    // margins the list draws around a text.
    const QString date =
        QLocale::system().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    // One average character on either side of the text and 8 pixels more: a 100 pixel date with 7
    // pixel characters needs 100 + 14 + 8 = 122.
    const int dateWidth = tree->fontMetrics().horizontalAdvance(date) + 2 * tree->fontMetrics().averageCharWidth() + 8;
    // The scroll bar and the frame take room from the columns, so they count towards the width
    // from the start.
    int needed = tree->verticalScrollBar()->sizeHint().width() + 2 * tree->frameWidth();
    for (int section = 0; section <= last; ++section) {
        if (header->isSectionHidden(section)) continue;
        // The larger of the current and the heading's width, so no column gets narrower.
        int width = std::max(header->sectionSize(section), header->sectionSizeHint(section));
        if (section == last) width = std::max(width, dateWidth);
        header->resizeSection(section, width);
        needed += width;
    }
    // The list need not receive all the width the dialog gains. If it needs 600 and has 480, the
    // dialog grows by 120; if only 80 of these reach the list, the next pass adds 40. Three passes
    // bound the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Applies the pending layout, without which the width read next could be out of date.
        dialog.layout()->activate();
        const int shortBy = needed - tree->width();
        if (shortBy <= 0) return;
        dialog.resize(dialog.width() + shortBy, dialog.height());
    }
}

}  // namespace

FolderChooser::FolderChooser(QObject* parent) : QObject(parent) {}

// The dialog is created without a parent, so no other object deletes it when the chooser goes
// first.
FolderChooser::~FolderChooser() {
    if (dialog_) delete dialog_.data();
}

// An empty, missing or non-directory path falls back to the home folder.
QString FolderChooser::startFolder(const QString& requested) {
    if (!requested.isEmpty() && QFileInfo(requested).isDir()) return requested;
    return QDir::homePath();
}

void FolderChooser::choose(const Request& request, Done done) {
    // Widgets need a QApplication; a QGuiApplication is enough for Qt Quick but not for this
    // dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("FolderChooser: the folder dialog needs a QApplication");
        done(std::nullopt);
        return;
    }
    // The caller still gets its answer, the same one as for a cancelled dialog, so it does not
    // wait for ever.
    if (dialog_) {
        done(std::nullopt);
        return;
    }
    const QString windowTitle = request.title.isEmpty() ? request.message : request.title;
    auto* dialog = new QFileDialog(nullptr, windowTitle, startFolder(request.startFolder));
    dialog_ = dialog;
    // Closing the dialog also deletes it, so neither the callback nor the caller has to.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog->setPalette(dialogPalette(request.dark));
    showWords(*dialog, request.title, request.message);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (request.over) {
        // Asking for the window id creates the native window; before that windowHandle() may be
        // null. The parent is a QWindow, not a widget, so it can only be set on that handle.
        dialog->winId();
        if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(request.over);
    }
    // With this object as context, the connection ends when the chooser is destroyed. The callback
    // is moved into the lambda because the answer comes after choose() has returned.
    connect(dialog, &QDialog::finished, this, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    // show() returns at once, unlike exec(), so the QML window's event loop keeps running
    // undisturbed.
    dialog->show();
    // Laid out at its first size only once shown.
    fitColumns(*dialog);
}

FolderChooserDialog::FolderChooserDialog(QObject* parent) : QObject(parent) {}

void FolderChooserDialog::open() {
    QQmlEngine* engine = qmlEngine(this);
    // Without a QML engine the services cannot be reached; while already visible, a second open()
    // does nothing.
    if (!engine || visible_) return;
    FolderChooser::Request request{title_, message_, acceptLabel_, startFolder_, nullptr,
                                   qmlService<Appearance>(*engine)->dark()};
    // Climbs to the nearest ancestor that yields a window. An item that is not in a window yet
    // gives null, and the search goes on above it.
    for (QObject* ancestor = parent(); ancestor && !request.over; ancestor = ancestor->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(ancestor))
            request.over = item->window();
        else if (auto* window = qobject_cast<QWindow*>(ancestor))
            request.over = window;
    }
    // Declared in a popup, which is no item: the window the user acts in.
    if (!request.over) request.over = QGuiApplication::focusWindow();
    // Set before choose(), which may call back before it returns when it refuses. Set afterwards,
    // the flag would stay true and block every later open().
    visible_ = true;
    emit visibleChanged();
    qmlService<FolderChooser>(*engine)->choose(request, [self = QPointer(this)](std::optional<QString> folder) {
        // The QML object may be destroyed while the dialog is open; the guarded pointer is then
        // null and the answer is dropped.
        if (!self) return;
        self->visible_ = false;
        emit self->visibleChanged();
        if (folder) {
            // Stored before the signals, so their handlers already read the new folder and find
            // the dialog no longer visible. A rejected choice leaves the earlier folder in place.
            self->selected_ = *folder;
            emit self->selectedFolderChanged();
            emit self->accepted(*folder);
        } else {
            emit self->rejected();
        }
    });
}

}  // namespace qv
