// The main() of the tests that put a usbmuxd (the daemon, or the simulated
// iPhone) at the core's own socket: the folder is made private before any
// thread exists.
#include <gtest/gtest.h>

#include "socket_folder/private_socket_folder.h"

int main(int argc, char** argv) {
    using namespace socket_folder;
    set_socket_folder_refusal(make_socket_folder_private(kUsbmuxdSocket));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
