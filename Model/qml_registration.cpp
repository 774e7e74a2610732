#include "qml_registration.h"

#include <QtQml/qqml.h>

namespace qv {

void registerQmlTypes() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Types are added here as the models are built, e.g.:
    // qmlRegisterUncreatableType<SessionModel>("Quorvance.Models", 1, 0, "SessionModel", "made by AppModel");
}

}  // namespace qv
