// The window never uses the network. Qt Quick would still fetch whatever a rich
// text or an image source names over http, so every engine of the program gets
// a network access manager that refuses every request: nothing is sent, and the
// request fails at once. Local files and resources do not go through it.
#pragma once

class QQmlEngine;

namespace qv {

// Call before the engine loads anything.
void refuseNetwork(QQmlEngine& engine);

}  // namespace qv
