/*
 * Maps the sidebar's selection to the middle column's page and the shown session to the right
 * column's, using nothing but the arguments.
 */
#include "application/window_pages.h"

namespace qv::window_pages {

ContentPage::Page contentPage(const Selection& selection) {
    switch (selection.kind) {
    case Selected::none:
        return ContentPage::Connect;
    case Selected::device:
        return selection.deviceFound ? ContentPage::Device : ContentPage::Disconnected;
    case Selected::backup:
        break;
    }
    // Busy is tested before the session, so a listed backup that is being written shows Busy even
    // if it has one.
    if (selection.backupFound && selection.backupBusy) return ContentPage::Busy;
    return selection.backupFound && selection.hasSession ? ContentPage::Backup : ContentPage::NotFound;
}

DetailPage::Page detailPage(const ShownSession& session) {
    if (!session.shown) return DetailPage::Welcome;
    if (session.hasThread) return DetailPage::Thread;
    return session.open ? DetailPage::Choose : DetailPage::Blank;
}

}  // namespace qv::window_pages
