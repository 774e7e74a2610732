/*
 * Follows real descriptors through scope exit, move construction, move assignment, an explicit
 * close and a release, asking the kernel after each whether the number is still open.
 */
#include "base/descriptor.h"

#include <fcntl.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// The kernel reuses freed numbers, so this must be asked before anything else is opened.
bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

// Every way a descriptor leaves its owner closes it exactly once.
TEST(Descriptor, ClosesOnceWhateverWayItGoes) {
    int first = -1;
    {
        files::Descriptor owner(open_null());
        first = owner.get();
        ASSERT_TRUE(owner.is_open());
        files::Descriptor moved(std::move(owner));
        EXPECT_FALSE(owner.is_open());
        EXPECT_EQ(moved.get(), first);
    }
    EXPECT_TRUE(is_closed(first));

    files::Descriptor target(open_null());
    const int replaced = target.get();
    files::Descriptor source(open_null());
    const int kept = source.get();
    target = std::move(source);
    // Assignment closes the target's old descriptor, while the source's passes over still open.
    EXPECT_TRUE(is_closed(replaced));
    EXPECT_EQ(target.get(), kept);
    EXPECT_FALSE(is_closed(kept));

    EXPECT_EQ(target.close(), 0);
    EXPECT_TRUE(is_closed(kept));
    EXPECT_EQ(target.close(), 0);  // nothing left to close

    files::Descriptor given(open_null());
    const int released = given.release();
    EXPECT_FALSE(given.is_open());
    // release() leaves the descriptor open, so the test has to close it itself.
    EXPECT_FALSE(is_closed(released));
    ::close(released);
}
