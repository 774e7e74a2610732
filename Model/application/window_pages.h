// Which page each of the window's two right-hand columns shows, from what the
// sidebar has selected. The middle column: "connect" (nothing selected),
// "device" or "disconnected" (a phone, listed or not), "busy" (a backup that a
// phone's backup job is writing), "backup" (a listed backup with its session)
// or "notFound". The right column: "welcome" (no backup shown), "thread" (a
// conversation chosen), "choose" (an open backup, none chosen) or "blank"
// (the backup is not open: opening, asking for its password or failed).
#pragma once

#include <QString>

namespace qv::window_pages {

enum class Selected { none, device, backup };

struct Selection {
    Selected kind = Selected::none;
    bool deviceFound = false;
    bool backupFound = false;
    bool backupBusy = false;
    bool hasSession = false;
};

QString contentPage(const Selection& selection);

struct ShownSession {
    bool shown = false;  // a listed backup is selected and has its session
    bool hasThread = false;
    bool open = false;
};

QString detailPage(const ShownSession& session);

}  // namespace qv::window_pages
