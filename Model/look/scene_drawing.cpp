/*
 * Sets Qt Quick's process-wide graphics API, which windows created later use.
 */
#include "look/scene_drawing.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace qv {

void drawWindowsInSoftware() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace qv
