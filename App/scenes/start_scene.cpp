#include "scene.h"

namespace qv::scenes {

// The window as it first opens with nothing attached and nothing opened: the
// three columns with their empty states and the welcome page.
bool startScene(SceneContext& context) {
    return context.load() != nullptr;
}

}  // namespace qv::scenes
