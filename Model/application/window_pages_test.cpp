#include "application/window_pages.h"

#include <gtest/gtest.h>

namespace qv::window_pages {
namespace {

TEST(WindowPages, TheMiddleColumnFollowsTheSelection) {
    struct Case {
        Selection selection;
        ContentPage::Page page;
    };
    const Case cases[] = {
        {{Selected::none, false, false, false, false}, ContentPage::Connect},
        // What a device selection leaves behind of a backup does not count.
        {{Selected::none, true, true, false, true}, ContentPage::Connect},
        {{Selected::device, true, false, false, false}, ContentPage::Device},
        {{Selected::device, false, false, false, false}, ContentPage::Disconnected},
        {{Selected::backup, false, true, true, false}, ContentPage::Busy},
        {{Selected::backup, false, true, false, true}, ContentPage::Backup},
        // Listed but without a session yet: nothing to show it with.
        {{Selected::backup, false, true, false, false}, ContentPage::NotFound},
        {{Selected::backup, false, false, false, false}, ContentPage::NotFound},
        // A stale busy flag of a backup that is gone.
        {{Selected::backup, false, false, true, false}, ContentPage::NotFound},
    };
    for (const auto& c : cases) {
        const auto& s = c.selection;
        EXPECT_EQ(contentPage(s), c.page)
            << static_cast<int>(s.kind) << s.deviceFound << s.backupFound << s.backupBusy << s.hasSession;
    }
}

TEST(WindowPages, TheRightColumnFollowsTheShownSession) {
    struct Case {
        ShownSession session;
        DetailPage::Page page;
    };
    const Case cases[] = {
        {{false, false, false}, DetailPage::Welcome},
        {{false, true, true}, DetailPage::Welcome},
        {{true, true, true}, DetailPage::Thread},
        {{true, false, true}, DetailPage::Choose},
        {{true, false, false}, DetailPage::Blank},
        // A thread kept while the session left the open state still shows.
        {{true, true, false}, DetailPage::Thread},
    };
    for (const auto& c : cases) {
        const auto& s = c.session;
        EXPECT_EQ(detailPage(s), c.page) << s.shown << s.hasThread << s.open;
    }
}

}  // namespace
}  // namespace qv::window_pages
