// The main() of the tests that run the simulated iPhone at the core's own
// usbmuxd socket: the folder is made private before any thread exists.
#include <gtest/gtest.h>

#include "private_socket_folder.h"

int main(int argc, char** argv) {
    using namespace core_client::testing;
    set_socket_folder_refusal(make_socket_folder_private(kUsbmuxdSocket));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
