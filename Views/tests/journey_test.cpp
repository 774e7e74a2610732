// The real window over the real core, on xcb: backups placed in the
// application's own backup folder appear in the sidebar; selecting the plain
// one opens it and the middle column counts its conversations; the encrypted
// one asks for its password and opens with it. A conversation of the
// encrypted one is exported as evidence from the thread's command, for the
// days typed into the sheet in another zone than the computer's, into the
// folder chosen in the real folder chooser, and the package checks out with
// the system's own tools.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <gtest/gtest.h>

#include "export/export_controller.h"
#include "application/session_model.h"
#include "application/window_pages.h"
#include "device/device_polling.h"
#include "export/export_model.h"
#include "desktop/app_folders.h"
#include "desktop/user_defaults.h"
#include "process/quit_guard.h"
#include "testing/computer_zone.h"
#include "testing/fake_platform_services.h"
#include "testing/fixture_backups.h"
#include "window_application.h"
#include "window_items.h"

namespace {

using qv::testing::click;
using qv::testing::findItem;
using qv::testing::named;

using qv::testing::FixtureBackups;

QQuickItem* backupRow(QQuickWindow* window, const QString& path) {
    return findItem(window->contentItem(), [&](QQuickItem* item) {
        return item->objectName() == QLatin1String("backupRow") && item->property("path").toString() == path;
    });
}

QFileDialog* shownFileDialog();

// The chooser's words as the user sees them: each named line shown whole
// inside the dialog and above its list; an empty text: no such line.
void expectWordsAboveTheList(QFileDialog* chooser, const QString& title, const QString& message) {
    auto* list = chooser->findChild<QWidget*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    const int listTop = list->mapTo(chooser, QPoint()).y();
    for (const auto& [name, text] : {std::pair{"chooserTitle", title}, std::pair{"chooserMessage", message}}) {
        auto* line = chooser->findChild<QLabel*>(QLatin1String(name));
        if (text.isEmpty()) {
            EXPECT_TRUE(!line || !line->isVisible()) << name;
            continue;
        }
        ASSERT_NE(line, nullptr) << name;
        EXPECT_TRUE(line->isVisible()) << name;
        EXPECT_EQ(line->text(), text);
        const QRect shown(line->mapTo(chooser, QPoint()), line->size());
        EXPECT_TRUE(chooser->rect().contains(shown)) << name;
        EXPECT_LE(shown.bottom(), listTop) << name;
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << name;
    }
}

QString shownCount(QQuickWindow* window) {
    QQuickItem* count = named(window, QStringLiteral("conversationCount"));
    return count ? count->property("text").toString() : QString();
}

TEST(Journey, BackupsInTheOwnFolderOpenFromTheSidebarWithAndWithoutAPassword) {
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());
    const QString plain = folders.backupRoot() + "/plain-phone";
    const QString encrypted = folders.backupRoot() + "/encrypted-phone";
    FixtureBackups::copy(FixtureBackups::get().plain(), plain.toStdString());
    FixtureBackups::copy(FixtureBackups::get().encrypted(), encrypted.toStdString());
    // What a device backup cut short by a killed process left.
    const QString staging = folders.backupRoot() + "/.staging";
    FixtureBackups::copy(FixtureBackups::get().plain(), (staging + "/00008030-001A2B3C4D5E6F70").toStdString());

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(window));

    // The start task clears the leftovers and lists the own folder.
    QTRY_VERIFY_WITH_TIMEOUT(backupRow(window, plain) && backupRow(window, encrypted), 10000);
    EXPECT_FALSE(QFileInfo::exists(staging));
    QTest::qWait(50);

    click(window, backupRow(window, plain));
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(window), QStringLiteral("2 conversations"), 20000);
    QQuickItem* detail = named(window, QStringLiteral("detailColumn"));
    ASSERT_NE(detail, nullptr);
    QTRY_COMPARE(detail->property("page").toInt(), int(qv::DetailPage::Thread));

    click(window, backupRow(window, encrypted));
    QTRY_VERIFY(named(window, QStringLiteral("passwordView")) != nullptr);
    QQuickItem* field = named(window, QStringLiteral("passwordField"));
    ASSERT_NE(field, nullptr);
    QTRY_VERIFY(field->hasActiveFocus());
    // Ctrl+O from the password prompt: the chooser; closed, the prompt has
    // the keys again.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(shownFileDialog() != nullptr);
    shownFileDialog()->reject();
    QTRY_VERIFY(shownFileDialog() == nullptr);
    // (Without a window manager nothing gives the window back its activation.)
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(field->hasActiveFocus());
    for (const char* c = FixtureBackups::encryptedPassword; *c; ++c) QTest::keyClick(window, *c);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(window), QStringLiteral("2 conversations"), 20000);
    EXPECT_EQ(app.appModel().selectedSession()->summaryEncrypted(), true);

    // Ctrl+O: the chooser says what to choose in lines the user sees, with
    // no window manager to draw its title; closing it changes nothing.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(shownFileDialog() != nullptr);
    QFileDialog* chooser = shownFileDialog();
    expectWordsAboveTheList(chooser, QStringLiteral("Choose an iPhone Backup Folder"),
                            QStringLiteral("Choose a folder that contains Manifest.plist (one folder per device inside "
                                           "MobileSync/Backup)."));
    chooser->reject();
    QTRY_VERIFY(shownFileDialog() == nullptr);
    EXPECT_TRUE(app.appModel().openedBackups().empty());

    app.shutdown(std::chrono::seconds(20));
}

// Opens the plain fixture backup at `folder` from the sidebar, once it is
// listed, and waits for its first conversation's thread.
void openPlainFromSidebar(QQuickWindow* window, const QString& folder) {
    QTRY_VERIFY_WITH_TIMEOUT(backupRow(window, folder), 10000);
    QTest::qWait(50);
    click(window, backupRow(window, folder));
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(window), QStringLiteral("2 conversations"), 20000);
    QTRY_COMPARE(named(window, QStringLiteral("detailColumn"))->property("page").toInt(), int(qv::DetailPage::Thread));
}

QStringList sessionFolders(qv::AppFolders& folders) {
    return QDir(folders.workRoot()).entryList({QStringLiteral("session-*")}, QDir::Dirs);
}

TEST(Journey, ASecondWindowShowsTheSameSessionAndOutlivesTheFirst) {
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());
    const QString plain = folders.backupRoot() + "/window-phone";
    FixtureBackups::copy(FixtureBackups::get().plain(), plain.toStdString());

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(window));
    ASSERT_NO_FATAL_FAILURE(openPlainFromSidebar(window, plain));
    const QStringList sessions = sessionFolders(folders);
    ASSERT_EQ(sessions.size(), 1);

    // A backup that arrived meanwhile: the new window's start lists it.
    const QString later = folders.backupRoot() + "/later-phone";
    FixtureBackups::copy(FixtureBackups::get().plain(), later.toStdString());
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(app.windows().count(), 2);
    auto* second = qobject_cast<QQuickWindow*>(app.windows().windows().back());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, window);
    ASSERT_TRUE(qv::testing::showWindow(second));
    QTRY_VERIFY_WITH_TIMEOUT(backupRow(second, later) && backupRow(window, later), 10000);
    // The same selection and session, shown by both; the work folder and
    // the opened backup's folder in it are as they were.
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(second), QStringLiteral("2 conversations"), 20000);
    QTRY_COMPARE(named(second, QStringLiteral("detailColumn"))->property("page").toInt(), int(qv::DetailPage::Thread));
    EXPECT_EQ(sessionFolders(folders), sessions);
    EXPECT_TRUE(app.appModel().polling().running());

    // The first window closes alone; the second keeps the session and works on.
    QPointer<QQuickWindow> first(window);
    window->close();
    QTRY_VERIFY(first.isNull());
    EXPECT_EQ(app.windows().count(), 1);
    EXPECT_TRUE(second->isVisible());
    ASSERT_NE(app.appModel().selectedSession(), nullptr);
    EXPECT_EQ(app.appModel().selectedSession()->stateKind(), qv::SessionModel::State::Open);
    EXPECT_EQ(sessionFolders(folders), sessions);
    EXPECT_EQ(app.appModel().windowExportsCount(), 1u);
    click(second, backupRow(second, later));
    QTRY_COMPARE_WITH_TIMEOUT(app.appModel().selectionValue(), later, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app.appModel().selectedSession() &&
                                 app.appModel().selectedSession()->stateKind() == qv::SessionModel::State::Open,
                             20000);
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(second), QStringLiteral("2 conversations"), 20000);
    EXPECT_EQ(sessionFolders(folders).size(), 2);

    app.shutdown(std::chrono::seconds(20));
    EXPECT_TRUE(sessionFolders(folders).isEmpty());
}

// An export that runs until the test ends it, and sends the reports the test
// gives it as the core would.
struct HeldRun {
    struct State {
        QSemaphore started;
        QSemaphore release;
        std::shared_ptr<core_client::ExportObserver> observer;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    qv::ConversationExporter exporter() const {
        return [state = state](const auto&, const auto&, const auto&, const auto&,
                               std::shared_ptr<core_client::ExportObserver> observer,
                               const auto&) -> qv::Outcome<core_client::ExportSummary> {
            state->observer = std::move(observer);
            state->started.release();
            state->release.acquire();
            core_client::ExportSummary summary;
            summary.folder = "/nowhere/Ann Archer 2023-11-14";
            summary.pdfPath = summary.folder + "/Messages.pdf";
            summary.pages = 3;
            summary.pdfSha256 = std::string(64, 'a');
            return summary;
        };
    }
};

QQuickItem* fileMenuTitle(QQuickWindow* window) {
    auto* menuBar = window->property("menuBar").value<QQuickItem*>();
    QQuickItem* title = nullptr;
    if (menuBar) QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
    return title;
}

QObject* quitAlert(QQuickWindow* window) { return window->findChild<QObject*>(QStringLiteral("quitAlert")); }

QString alertText(QObject* alert, const char* part) {
    return alert->property("question").value<qv::QuitQuestion>().*(
        std::string_view(part) == "title" ? &qv::QuitQuestion::title : &qv::QuitQuestion::stopLabel);
}

// While an export runs, the windows' commands work as ever: Open, the File
// menu and New Window in the exporting window, Open in the new one. Closing
// the exporting window while the other stays asks there first; quitting late
// in the export says that it can no longer be cancelled, and when it ends the
// question says so and waits for the user.
TEST(Journey, TheWindowsCommandsWorkWhileAnExportRunsAndLeavingItAsksTruthfully) {
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());
    const QString plain = folders.backupRoot() + "/running-phone";
    FixtureBackups::copy(FixtureBackups::get().plain(), plain.toStdString());
    QTemporaryDir destination;

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(window));
    ASSERT_NO_FATAL_FAILURE(openPlainFromSidebar(window, plain));

    // The sheet on its options: Ctrl+O asks for a backup folder all the same.
    qv::ExportController& exports = *window->property("exports").value<qv::ExportController*>();
    HeldRun held;
    exports.setExporter(held.exporter());
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(exports.current() != nullptr);
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("exportSheet"));
    ASSERT_NE(sheet, nullptr);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(shownFileDialog() != nullptr);
    shownFileDialog()->reject();
    QTRY_VERIFY(shownFileDialog() == nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The export runs.
    qv::ExportModel& model = *exports.current();
    model.run(destination.path());
    ASSERT_TRUE(held.state->started.tryAcquire(1, 10000));
    QTRY_COMPARE(sheet->property("face").toInt(), int(qv::ExportModel::Face::RunningFace));

    // Ctrl+O: the chooser; closing it changes nothing.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(shownFileDialog() != nullptr);
    shownFileDialog()->reject();
    QTRY_VERIFY(shownFileDialog() == nullptr);
    EXPECT_TRUE(exports.isRunning());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // A click on File opens the menu over the sheet; Escape closes the menu
    // and leaves the export running.
    QQuickItem* fileTitle = fileMenuTitle(window);
    ASSERT_NE(fileTitle, nullptr);
    click(window, fileTitle);
    QObject* fileMenu = window->findChild<QObject*>(QStringLiteral("fileMenu"));
    ASSERT_NE(fileMenu, nullptr);
    QTRY_VERIFY(fileMenu->property("opened").toBool());
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!fileMenu->property("visible").toBool());
    QTest::qWait(50);
    EXPECT_TRUE(exports.isRunning());
    EXPECT_FALSE(model.stoppingToQuit());

    // Ctrl+N: a second window, whose Open works too. A folder chosen there
    // that is not a backup is said so there alone.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    QTRY_COMPARE(app.windows().count(), 2);
    auto* second = qobject_cast<QQuickWindow*>(app.windows().windows().back());
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(second));
    QTest::keyClick(second, Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(shownFileDialog() != nullptr);
    QTemporaryDir notABackup;
    auto* folderName = shownFileDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(folderName, nullptr);
    folderName->setText(notABackup.path());
    QTest::keyClick(folderName, Qt::Key_Return);
    QTRY_VERIFY(shownFileDialog() == nullptr);
    QObject* secondNotABackup = second->findChild<QObject*>(QStringLiteral("notABackupAlert"));
    QObject* firstNotABackup = window->findChild<QObject*>(QStringLiteral("notABackupAlert"));
    ASSERT_NE(secondNotABackup, nullptr);
    ASSERT_NE(firstNotABackup, nullptr);
    QTRY_VERIFY(secondNotABackup->property("opened").toBool());
    QTest::qWait(50);
    EXPECT_FALSE(firstNotABackup->property("visible").toBool());
    QMetaObject::invokeMethod(secondNotABackup, "close");
    QTRY_VERIFY(!secondNotABackup->property("visible").toBool());
    EXPECT_TRUE(app.appModel().openedBackups().empty());

    // Closing the exporting window while the second stays: asked there, and
    // kept, it stays with its export.
    window->requestActivate();
    QTRY_VERIFY(window->isActive());
    window->close();
    QObject* firstAlert = quitAlert(window);
    ASSERT_NE(firstAlert, nullptr);
    QTRY_VERIFY(firstAlert->property("opened").toBool());
    EXPECT_EQ(alertText(firstAlert, "title"), "An export is running in this window.");
    EXPECT_EQ(alertText(firstAlert, "stop"), "Cancel Export and Close");
    click(window, named(window, QStringLiteral("keepWorking")));
    QTRY_VERIFY(!firstAlert->property("visible").toBool());
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(exports.isRunning());

    // Late in the export (its CSV being written), quitting from the second
    // window says the export runs to its end and keeps its package.
    held.state->observer->on_progress(core_client::ExportPhase::layout, 0, 10);
    held.state->observer->on_progress(core_client::ExportPhase::writing, 221, 231);
    QTRY_VERIFY(model.pastLastCancel());
    second->requestActivate();
    QTRY_VERIFY(second->isActive());
    QTest::keyClick(second, Qt::Key_Q, Qt::ControlModifier);
    QObject* secondAlert = quitAlert(second);
    ASSERT_NE(secondAlert, nullptr);
    QTRY_VERIFY(secondAlert->property("opened").toBool());
    EXPECT_EQ(alertText(secondAlert, "title"), "The export is almost done.");
    EXPECT_EQ(alertText(secondAlert, "stop"), "Quit When Done");

    // It finishes while the question is open: the question says so and
    // waits; the exporting window shows the finished export.
    QSignalSpy ready(app.appModel().quitGuard(), &qv::QuitGuard::readyToQuit);
    held.state->release.release();
    QTRY_COMPARE(model.state(), qv::ExportModel::State::Finished);
    QTRY_COMPARE(alertText(secondAlert, "title"), QStringLiteral("The export has finished."));
    EXPECT_EQ(alertText(secondAlert, "stop"), "Quit");
    QTRY_COMPARE(sheet->property("face").toInt(), int(qv::ExportModel::Face::FinishedFace));
    QTest::qWait(200);
    EXPECT_TRUE(secondAlert->property("opened").toBool());
    EXPECT_TRUE(ready.isEmpty());
    click(second, named(second, QStringLiteral("keepWorking")));
    QTRY_VERIFY(!secondAlert->property("visible").toBool());
    EXPECT_TRUE(ready.isEmpty());

    app.shutdown(std::chrono::seconds(20));
}

using qv::testing::ComputerZone;

// Types a date into the sheet's date field as the user does: its digits, the
// field's mask placing the hyphens.
void typeDate(QQuickWindow* window, const QString& fieldName, const QString& date) {
    QQuickItem* field = named(window, fieldName);
    ASSERT_NE(field, nullptr) << fieldName.toStdString();
    click(window, field);
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Delete);
    QTest::keyClick(window, Qt::Key_Home);
    for (const QChar c : date)
        if (c.isDigit()) QTest::keyClick(window, c.toLatin1());
}

QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Runs a tool in `folder`; its exit code and what it printed.
std::pair<int, QString> runIn(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) return {-1, program + " did not finish"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

TEST(Journey, AConversationOfAnEncryptedBackupExportsAsAPackageThatChecksOut) {
    // The computer in New York; the export counts its days in UTC.
    ComputerZone newYork("America/New_York");
    qv::AppFolders& folders = qv::AppFolders::shared();
    ASSERT_TRUE(folders.claimWorkRoot());
    const QString encrypted = folders.backupRoot() + "/evidence-phone";
    FixtureBackups::copy(FixtureBackups::get().encrypted(), encrypted.toStdString());
    // The last export's folder, with its package in it.
    QTemporaryDir destination;
    const QString earlier = destination.filePath("Ann Archer 2023-11-14");
    ASSERT_TRUE(QDir().mkpath(earlier + "/Attachments"));
    qv::UserDefaults::standard().setText(QStringLiteral("export.lastFolder"), destination.path());

    qv::WindowApplication app(folders, std::make_unique<qv::FakePlatformServices>());
    QQuickWindow* window = app.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(qv::testing::showWindow(window));

    QTRY_VERIFY_WITH_TIMEOUT(backupRow(window, encrypted), 10000);
    QTest::qWait(50);
    click(window, backupRow(window, encrypted));
    QTRY_VERIFY(named(window, QStringLiteral("passwordField")) != nullptr);
    QTRY_VERIFY(named(window, QStringLiteral("passwordField"))->hasActiveFocus());
    for (const char* c = FixtureBackups::encryptedPassword; *c; ++c) QTest::keyClick(window, *c);
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(shownCount(window), QStringLiteral("2 conversations"), 20000);

    // Ann's chat: "message 0" to "message 249".
    qv::SessionModel* session = app.appModel().selectedSession();
    ASSERT_NE(session, nullptr);
    const auto& conversations = session->conversations();
    const auto ann = std::find_if(conversations.begin(), conversations.end(),
                                  [](const auto& c) { return c.messageCount == 250; });
    ASSERT_NE(ann, conversations.end());
    session->selectConversationIdText(QString::number(ann->id));
    QTRY_VERIFY(session->thread() && session->thread()->conversation().id == ann->id);
    // The first conversation's thread has made way for Ann's.
    QTRY_VERIFY(window->findChildren<QQuickItem*>(QStringLiteral("threadList")).size() == 1 &&
                named(window, QStringLiteral("threadList")) != nullptr);

    // The thread's Export command, from the keyboard.
    qv::ExportController& exports = *window->property("exports").value<qv::ExportController*>();
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(exports.current() != nullptr);
    qv::ExportModel& model = *exports.current();
    QObject* shownSheet = window->findChild<QObject*>(QStringLiteral("exportSheet"));
    ASSERT_NE(shownSheet, nullptr);
    QTRY_VERIFY(shownSheet->property("opened").toBool());
    EXPECT_EQ(shownSheet->property("face").toInt(), 0);
    EXPECT_EQ(model.conversationTitle().toStdString(), ann->title);
    model.setNumberingMode(qv::NumberingMode::Bates);
    model.setBatesPrefix(QStringLiteral("QV"));
    model.setBatesStart(1);
    model.setExhibitEnabled(true);
    model.setExhibitLabel(QStringLiteral("A"));
    // 15 November in UTC: messages 107 (00:00:20) to 249 of the chat, which
    // all fall on 14 November in New York.
    EXPECT_EQ(model.timeZoneID(), "America/New_York");
    EXPECT_EQ(model.throughText(), "2023-11-14");
    model.setPeriod(qv::ExportPeriod::Range);
    QTRY_VERIFY(named(window, QStringLiteral("fromField")) != nullptr);
    typeDate(window, QStringLiteral("fromField"), QStringLiteral("2023-11-15"));
    typeDate(window, QStringLiteral("throughField"), QStringLiteral("2023-11-15"));
    model.setTimeZoneID(QStringLiteral("UTC"));
    EXPECT_EQ(model.fromText(), "2023-11-15");
    EXPECT_EQ(model.throughText(), "2023-11-15");
    ASSERT_TRUE(model.canExport()) << model.rangeWarning().toStdString();
    const QString firstNumber = model.numberingPreview();
    const QString designation = model.exhibitDesignation();

    // Export… opens the chooser in the last folder, with nothing selected;
    // Export Here takes that folder, not the earlier package in it.
    QQuickItem* exportButton = named(window, QStringLiteral("exportButton"));
    ASSERT_NE(exportButton, nullptr);
    click(window, exportButton);
    QTRY_VERIFY(shownFileDialog() != nullptr);
    QFileDialog* chooser = shownFileDialog();
    EXPECT_EQ(chooser->directory().absolutePath(), QDir(destination.path()).absolutePath());
    expectWordsAboveTheList(chooser, QString(),
                            QStringLiteral("Choose a folder. A new folder for this export will be created inside it."));
    auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 1);
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    auto* buttons = chooser->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* exportHere = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(exportHere, nullptr);
    EXPECT_EQ(exportHere->text(), "Export Here");
    QTest::mouseClick(exportHere, Qt::LeftButton);
    QTRY_VERIFY(exports.isRunning() || model.state() != qv::ExportModel::State::Editing);
    EXPECT_EQ(shownFileDialog(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(model.state() != qv::ExportModel::State::Running, 180000);
    ASSERT_EQ(model.state(), qv::ExportModel::State::Finished) << model.failureText().toStdString();
    // The window's sheet shows the export, and then its finished face.
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("exportSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->property("opened").toBool());
    QTRY_COMPARE(sheet->property("face").toInt(), 2);

    const auto& summary = *model.summary();
    const QString folder = QString::fromStdString(summary.folder);
    // A new folder beside the earlier package, which is left as it was.
    EXPECT_EQ(QFileInfo(folder).absoluteDir().absolutePath(), QDir(destination.path()).absolutePath());
    EXPECT_EQ(QDir(earlier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Attachments"});
    EXPECT_EQ(model.lastFolder(), destination.path());
    EXPECT_EQ(summary.messages, 143u);
    ASSERT_TRUE(summary.numberFirst.has_value());
    EXPECT_EQ(QString::fromStdString(*summary.numberFirst), firstNumber);
    EXPECT_EQ(summary.exhibit.value_or(""), "Exhibit " + designation.toStdString());
    EXPECT_EQ(model.batesStart(), 1 + qint64(summary.pages));

    const auto sums = runIn(folder, QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("SHA256SUMS")});
    EXPECT_EQ(sums.first, 0) << sums.second.toStdString();
    EXPECT_TRUE(sums.second.contains(QStringLiteral("Messages.pdf: OK"))) << sums.second.toStdString();
    EXPECT_EQ(QFileInfo(QString::fromStdString(summary.pdfPath)).fileName(), QStringLiteral("Messages.pdf"));
    const auto check = runIn(folder, QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("Messages.pdf")});
    EXPECT_EQ(check.first, 0) << check.second.toStdString();
    EXPECT_FALSE(check.second.contains(QStringLiteral("WARNING"))) << check.second.toStdString();
    const auto text = runIn(folder, QStringLiteral("pdftotext"),
                            {QStringLiteral("-layout"), QStringLiteral("Messages.pdf"), QStringLiteral("-")});
    ASSERT_EQ(text.first, 0) << text.second.toStdString();
    for (const char* line : {"message 107", "message 137", "message 249"})
        EXPECT_TRUE(text.second.contains(QRegularExpression(QStringLiteral("\\b") + line + QStringLiteral("\\b"))))
            << line;
    EXPECT_FALSE(text.second.contains(QRegularExpression(QStringLiteral("\\bmessage 106\\b"))));

    // The report names the days the fields showed, in the export's zone.
    QFile report(folder + "/Export Report.txt");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString reportText = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(reportText.contains(QRegularExpression(QStringLiteral("From \\(inclusive\\) +2023-11-15T00:00:00\\.000\\+00:00\n"))))
        << reportText.toStdString();
    EXPECT_TRUE(reportText.contains(QRegularExpression(QStringLiteral("To \\(exclusive\\) +2023-11-16T00:00:00\\.000\\+00:00\n"))));
    EXPECT_TRUE(reportText.contains(QRegularExpression(QStringLiteral("Time zone +UTC\n"))));
    // The CSV: a row for each of the day's messages, in order.
    QFile csv(folder + "/Messages.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 1 + 143);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QString expected = QStringLiteral(",message %1,").arg(106 + i);
        EXPECT_TRUE(rows[i].contains(expected)) << rows[i].toStdString();
    }

    exports.dismiss();
    EXPECT_EQ(exports.current(), nullptr);
    QTRY_VERIFY(!sheet->property("visible").toBool());
    app.shutdown(std::chrono::seconds(20));
}

}  // namespace

int main(int argc, char** argv) {
    return qv::testing::runJourneyTests(argc, argv);
}
