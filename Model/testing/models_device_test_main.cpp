// The main() of the models' tests that run the simulated iPhone at the core's
// own usbmuxd socket: the socket's folder is made private before any thread
// exists, then the program is set up as the other models' tests are.
#include "socket_folder/private_socket_folder.h"
#include "testing/run_model_tests.h"

int main(int argc, char** argv) {
    using namespace socket_folder;
    set_socket_folder_refusal(make_socket_folder_private(kUsbmuxdSocket));
    return qv::testing::runModelTests(argc, argv);
}
