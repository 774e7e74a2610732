#include "qml_registration.h"

#include <QtQml/qqml.h>

#include "attachment_item.h"
#include "message_list_model.h"
#include "rounded_picture.h"
#include "thread_model.h"

namespace qv {

void registerQmlTypes() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Types are added here as the models are built, e.g.:
    // qmlRegisterUncreatableType<SessionModel>("Quorvance.Models", 1, 0, "SessionModel", "made by AppModel");
    qmlRegisterUncreatableType<ThreadModel>("Quorvance.Models", 1, 0, "ThreadModel", "made by SessionModel");
    qmlRegisterUncreatableType<MessageListModel>("Quorvance.Models", 1, 0, "MessageListModel", "made by ThreadModel");
    qmlRegisterUncreatableType<AttachmentItem>("Quorvance.Models", 1, 0, "AttachmentItem", "made by ThreadModel");
    qmlRegisterType<RoundedPicture>("Quorvance.Models", 1, 0, "RoundedPicture");
}

}  // namespace qv
