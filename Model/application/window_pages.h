// Which page each of the window's two right-hand columns shows, from what the
// sidebar has selected. QML reads them as enums, so that a page name the
// views misspell is found by qmllint.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qv {

// The middle column: Connect (nothing selected), Device or Disconnected (a
// phone, listed or not), Busy (a backup that a phone's backup job is
// writing), Backup (a listed backup with its session) or NotFound.
namespace ContentPage {
Q_NAMESPACE
QML_ELEMENT
enum Page { Connect, Device, Disconnected, Busy, Backup, NotFound };
Q_ENUM_NS(Page)
}  // namespace ContentPage

// The right column: Welcome (no backup shown), Thread (a conversation
// chosen), Choose (an open backup, none chosen) or Blank (the backup is not
// open: opening, asking for its password or failed).
namespace DetailPage {
Q_NAMESPACE
QML_ELEMENT
enum Page { Welcome, Thread, Choose, Blank };
Q_ENUM_NS(Page)
}  // namespace DetailPage

namespace window_pages {

enum class Selected { none, device, backup };

struct Selection {
    Selected kind = Selected::none;
    bool deviceFound = false;
    bool backupFound = false;
    bool backupBusy = false;
    bool hasSession = false;
};

ContentPage::Page contentPage(const Selection& selection);

struct ShownSession {
    bool shown = false;  // a listed backup is selected and has its session
    bool hasThread = false;
    bool open = false;
};

DetailPage::Page detailPage(const ShownSession& session);

}  // namespace window_pages
}  // namespace qv
