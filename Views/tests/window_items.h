// Finding and pressing items of the real window, for the journey tests.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

namespace qv::testing {

// The first item at or below `root`, depth first, for which `wanted` holds.
inline QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted) {
    if (wanted(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, wanted)) return found;
    return nullptr;
}

// The visible item of the window with this object name.
inline QQuickItem* named(QQuickWindow* window, const QString& name) {
    return findItem(window->contentItem(), [&](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

// A left click at the item's centre.
inline void click(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

}  // namespace qv::testing
