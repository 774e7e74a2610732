#include "scene.h"

namespace qv::scenes {

// Every shared component and control in each of its states, in a window of
// the main window's size.
bool componentsScene(SceneContext& context) {
    if (!context.loadWindow(QUrl(QStringLiteral("qrc:/scenes/ComponentsScene.qml")))) return false;
    context.hover(QStringLiteral("hoveredRow"));
    return true;
}

}  // namespace qv::scenes
