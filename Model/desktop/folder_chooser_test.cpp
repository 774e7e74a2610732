// The folder chooser's platform dialog (Qt's widget dialog on the offscreen
// platform): where it opens, what its confirm button takes, and that a
// folder can be made in it.
#include "desktop/folder_chooser.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qv {
namespace {

// The chooser hands out no pointer to its dialog, so it is looked for among the program's
// top-level widgets. Hidden dialogs are skipped, so one that is closed but not yet deleted does
// not count; the result is null when none is shown. With several visible the first one found wins,
// hence the tests close each dialog before they show the next.
QFileDialog* shownDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Found by its standard role in the button box, not by its text, because a request may rename it
// (here to "Export Here"). Null when the dialog has no button box or the box has no such button.
QPushButton* confirmButton(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

// The list's row for the child named `name` of the folder shown.
QModelIndex childRow(QFileDialog* dialog, const QString& name) {
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list) return {};
    // The model holds more than the folder shown, so rows are counted and indexed under the list's
    // root index.
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex index = list->model()->index(row, 0, root);
        if (index.data().toString() == name) return index;
    }
    // An invalid index may also mean that the model has not loaded the folder yet, so a caller
    // that expects the child has to wait for it.
    return {};
}

// Keeps a cancelled request apart from one still open: both have no folder, but only the cancelled
// one has `answered` set.
struct Chosen {
    bool answered = false;
    std::optional<QString> folder;
};

// Runs each start folder through a chooser of its own: show, check the opening state, select a
// child if the case names one, confirm, then compare the answer.
TEST(FolderChooser, OpensWithNothingSelectedAndConfirmsTheFolderShownOrTheChildChosen) {
    QTemporaryDir root;
    const QString destination = root.filePath("cases");
    ASSERT_TRUE(QDir().mkpath(destination + "/Ann 2024-06-01"));  // an earlier package
    ASSERT_TRUE(QDir().mkpath(root.filePath("empty")));

    struct Case {
        QString start;
        QString opensAt;
        QString child;  // selected by the user before confirming; empty: none
        QString expected;
    };
    // The first two cases share a start folder and differ in the selection, so the answer moves
    // from the folder to its child. "gone" is never created and "" names nothing, so both must
    // fall back to the home folder.
    const Case cases[] = {
        {destination, destination, "", destination},
        {destination, destination, "Ann 2024-06-01", destination + "/Ann 2024-06-01"},
        {root.filePath("empty"), root.filePath("empty"), "", root.filePath("empty")},
        {root.filePath("gone"), QDir::homePath(), "", QDir::homePath()},
        {"", QDir::homePath(), "", QDir::homePath()},
    };
    for (const Case& c : cases) {
        FolderChooser chooser;
        Chosen chosen;
        // The title is left empty, so the window title checked below has to come from the message.
        // The callback writes to a local of this pass, which is why the pass waits for the answer
        // before it ends.
        chooser.choose({"", "Choose a folder.", "Export Here", c.start, nullptr, true}, [&](std::optional<QString> folder) {
            chosen = {true, folder};
        });
        QFileDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->directory().absolutePath(), QDir(c.opensAt).absolutePath());
        EXPECT_EQ(dialog->windowTitle(), "Choose a folder.");
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(list, nullptr);
        // The file model fills in the background. For the two cases that start in `destination`
        // this waits until the child is listed; otherwise the next check could pass merely because
        // the list is still empty. For the other cases the left side is true and nothing is waited
        // for.
        QTRY_VERIFY(c.start != destination || childRow(dialog, "Ann 2024-06-01").isValid());
        EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty()) << c.start.toStdString();
        // A new folder can be made here.
        auto* newFolder = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
        ASSERT_NE(newFolder, nullptr);
        EXPECT_TRUE(newFolder->isVisible() && newFolder->isEnabled());
        // The dialog is drawn in the window's dark appearance.
        EXPECT_LT(dialog->palette().color(QPalette::Window).lightness(), 64);

        if (!c.child.isEmpty()) {
            const QModelIndex row = childRow(dialog, c.child);
            ASSERT_TRUE(row.isValid());
            // Making the row current also selects it, as a user's click would.
            list->setCurrentIndex(row);
        }
        QPushButton* confirm = confirmButton(dialog);
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(), "Export Here");
        confirm->click();
        QTRY_VERIFY(chosen.answered);
        // Stops here on a cancelled answer, since the next line dereferences the folder.
        ASSERT_TRUE(chosen.folder) << c.start.toStdString();
        EXPECT_EQ(QDir(*chosen.folder).absolutePath(), QDir(c.expected).absolutePath()) << c.start.toStdString();
        // The next pass must not find this dialog in place of its own.
        QTRY_VERIFY(shownDialog() == nullptr);
    }
}

// The words the user reads, or null when the dialog shows no such line.
QLabel* shownLine(QFileDialog* dialog, const char* name) {
    // A label that exists but is hidden counts as not shown, so a dialog may keep an empty title
    // line as long as it hides it.
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label && label->isVisible() ? label : nullptr;
}

// Measures the laid-out dialog twice: with a title and a long message, then with no title and a
// short message. Positions are mapped into the dialog's coordinates, because widgets with
// different parents cannot be compared directly.
TEST(FolderChooser, ShowsItsWordsAboveTheListAndOpensWideEnoughForItsColumns) {
    QTemporaryDir root;
    // The long child name makes the name column demand real width.
    ASSERT_TRUE(QDir().mkpath(root.filePath("Backup/00008110-001A2B3C4D5E801E")));
    struct Case {
        QString title;
        QString message;
        QString windowTitle;
    };
    const QString open = "Choose a folder that contains Manifest.plist (one folder per device inside MobileSync/Backup).";
    // Without a title of its own the dialog's window is named by its message;
    // a short message leaves the columns alone to set the width.
    for (const Case& c : {Case{"Choose an iPhone Backup Folder", open, "Choose an iPhone Backup Folder"},
                          Case{"", "Choose a folder.", "Choose a folder."}}) {
        const QString& message = c.message;
        FolderChooser chooser;
        chooser.choose({c.title, message, "", root.filePath("Backup"), nullptr, false}, [](std::optional<QString>) {});
        QFileDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), c.windowTitle);
        QLabel* title = shownLine(dialog, "chooserTitle");
        QLabel* words = shownLine(dialog, "chooserMessage");
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(words->text(), message);
        // The title line is there exactly when the request has a title: shown in the first case,
        // absent in the second.
        EXPECT_EQ(title != nullptr, !c.title.isEmpty());
        if (title) {
            EXPECT_EQ(title->text(), c.title);
            // The title's lower edge may touch the message's upper edge but not pass it.
            EXPECT_LE(title->mapTo(dialog, QPoint(0, title->height())).y(), words->mapTo(dialog, QPoint()).y());
        }
        // Whole, above the folder's list and inside the dialog.
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(tree->isVisible());
        const QRect line(words->mapTo(dialog, QPoint()), words->size());
        EXPECT_LE(line.bottom(), tree->mapTo(dialog, QPoint()).y());
        EXPECT_TRUE(dialog->rect().contains(line));
        // Wrapped text needs more height the narrower it gets, so the height is checked against
        // the width the label really received; less would cut off its last line.
        EXPECT_GE(words->height(), words->heightForWidth(words->width()));

        // Every column of the list whole, with no horizontal scroll bar.
        QTRY_VERIFY(tree->model()->rowCount(tree->rootIndex()) > 0);
        QHeaderView* header = tree->header();
        EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
        // The header's length is the sum of its visible sections; within the viewport's width, no
        // column is pushed out of view.
        EXPECT_LE(header->length(), tree->viewport()->width());
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) continue;
            EXPECT_GE(header->sectionSize(section), header->sectionSizeHint(section)) << section;
            // QTreeView redeclares this function as protected while the base class has it public,
            // so the call goes through the base type. It is virtual, so the tree's own measure is
            // still used.
            const int content = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(section);
            EXPECT_GE(header->sectionSize(section), content) << section;
        }
        dialog->reject();
        QTRY_VERIFY(shownDialog() == nullptr);
    }
}

// Sends two requests to one chooser: the second must be turned away without disturbing the first,
// which is then cancelled by the user's route.
TEST(FolderChooser, CancellingChoosesNothingAndOneDialogAtATime) {
    QTemporaryDir root;
    FolderChooser chooser;
    Chosen first;
    Chosen second;
    chooser.choose({"Choose", "", "", root.path(), nullptr, false}, [&](std::optional<QString> folder) { first = {true, folder}; });
    chooser.choose({"Choose", "", "", root.path(), nullptr, false}, [&](std::optional<QString> folder) { second = {true, folder}; });
    // Checked without processing events, because a request made while a dialog is open has to be
    // answered inside the call itself.
    EXPECT_TRUE(second.answered);
    EXPECT_FALSE(second.folder);
    QFileDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // Lightness runs from 0 to 255; the light appearance has to lie in the top quarter, as the
    // dark one above lies in the bottom quarter.
    EXPECT_GT(dialog->palette().color(QPalette::Window).lightness(), 192);
    dialog->reject();
    QTRY_VERIFY(first.answered);
    EXPECT_FALSE(first.folder);
}

}  // namespace
}  // namespace qv
