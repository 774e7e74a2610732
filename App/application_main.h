// The program from start to end, shared by the executable and the test
// program that runs it as a user would:
//  - one instance at a time: a second start shows its notice and stops
//    (exit code 1), touching nothing of the running one;
//  - the window, quit from its menu, Ctrl+Q or its close button, or by
//    SIGTERM or SIGINT: a signal has nobody to ask, so it stops running work
//    at once, as a confirmed quit does, and a second one ends the wait;
//  - before the process ends, every session closed and the work folder
//    emptied, so that no decrypted backup outlives the window. Only a crash
//    or SIGKILL skips that; the next start's wipe then removes what is left.
#pragma once

#include <functional>

namespace qv {

class AppFolders;
class WindowApplication;

// `started`: called once the window is loaded, before the event loop runs
// (the test program scripts its user there).
int runApplication(int argc, char** argv, const std::function<void(WindowApplication&)>& started = {});

// A start's notice while another instance holds `folders`' work folder: said
// on standard error and shown in its own window until that is closed (or the
// event loop quits). Returns the start's exit code, 1.
int showAlreadyRunning(AppFolders& folders);

}  // namespace qv
