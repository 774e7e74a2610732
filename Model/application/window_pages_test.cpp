#include "application/window_pages.h"

#include <gtest/gtest.h>

namespace qv::window_pages {
namespace {

TEST(WindowPages, TheMiddleColumnFollowsTheSelection) {
    struct Case {
        Selection selection;
        const char* page;
    };
    const Case cases[] = {
        {{Selected::none, false, false, false, false}, "connect"},
        // What a device selection leaves behind of a backup does not count.
        {{Selected::none, true, true, false, true}, "connect"},
        {{Selected::device, true, false, false, false}, "device"},
        {{Selected::device, false, false, false, false}, "disconnected"},
        {{Selected::backup, false, true, true, false}, "busy"},
        {{Selected::backup, false, true, false, true}, "backup"},
        // Listed but without a session yet: nothing to show it with.
        {{Selected::backup, false, true, false, false}, "notFound"},
        {{Selected::backup, false, false, false, false}, "notFound"},
        // A stale busy flag of a backup that is gone.
        {{Selected::backup, false, false, true, false}, "notFound"},
    };
    for (const auto& c : cases) {
        const auto& s = c.selection;
        EXPECT_EQ(contentPage(s), QString::fromLatin1(c.page))
            << static_cast<int>(s.kind) << s.deviceFound << s.backupFound << s.backupBusy << s.hasSession;
    }
}

TEST(WindowPages, TheRightColumnFollowsTheShownSession) {
    struct Case {
        ShownSession session;
        const char* page;
    };
    const Case cases[] = {
        {{false, false, false}, "welcome"},
        {{false, true, true}, "welcome"},
        {{true, true, true}, "thread"},
        {{true, false, true}, "choose"},
        {{true, false, false}, "blank"},
        // A thread kept while the session left the open state still shows.
        {{true, true, false}, "thread"},
    };
    for (const auto& c : cases) {
        const auto& s = c.session;
        EXPECT_EQ(detailPage(s), QString::fromLatin1(c.page)) << s.shown << s.hasThread << s.open;
    }
}

}  // namespace
}  // namespace qv::window_pages
