// How the windows are drawn: by the scene graph's software renderer, which
// repaints only the parts of a window that changed.
//
// A window of this program is still most of the time and, while work runs,
// changes in small places: a progress bar, a spinner, a line of figures. The
// hardware renderer draws the whole window again for each such frame, which
// where OpenGL itself runs in software (a virtual machine, a remote desktop,
// no graphics driver) costs several times what the work behind it does. The
// offscreen platform of the view tests draws with the same renderer.
#pragma once

namespace qv {

// Chooses the software renderer for every window the process makes. Must
// run before the first window is made.
void drawWindowsInSoftware();

}  // namespace qv
