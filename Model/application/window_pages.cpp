#include "application/window_pages.h"

namespace qv::window_pages {

QString contentPage(const Selection& selection) {
    switch (selection.kind) {
    case Selected::none:
        return QStringLiteral("connect");
    case Selected::device:
        return selection.deviceFound ? QStringLiteral("device") : QStringLiteral("disconnected");
    case Selected::backup:
        break;
    }
    if (selection.backupFound && selection.backupBusy) return QStringLiteral("busy");
    return selection.backupFound && selection.hasSession ? QStringLiteral("backup") : QStringLiteral("notFound");
}

QString detailPage(const ShownSession& session) {
    if (!session.shown) return QStringLiteral("welcome");
    if (session.hasThread) return QStringLiteral("thread");
    return session.open ? QStringLiteral("choose") : QStringLiteral("blank");
}

}  // namespace qv::window_pages
