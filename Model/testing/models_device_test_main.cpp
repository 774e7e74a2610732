// The main() of the models' tests that run the simulated iPhone at the core's
// own usbmuxd socket: the socket's folder is made private before any thread
// exists, then the program is set up as the other models' tests are.
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core_client/testing/private_socket_folder.h"

int main(int argc, char** argv) {
    using namespace core_client::testing;
    set_socket_folder_refusal(make_socket_folder_private(kUsbmuxdSocket));
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
        const QByteArray path = (home.path() + "/" + name).toLocal8Bit();
        ::setenv(name, path.constData(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
