/*
 * Registers the C++ types that views name, under one QML module, in three ways: types a view may
 * create, types it may only refer to, and services registered by name. A flag makes later calls
 * return at once. The texts given with the uncreatable types say where their instances come from.
 */
#include "qml_registration.h"

#include "export/export_controller.h"
#include "export/export_model.h"
#include "platform/folder_chooser.h"
#include "platform/quit_guard.h"

#include <QtQml/qqml.h>

#include "backups/app_model.h"
#include "backups/list_models.h"
#include "backups/session_model.h"
#include "platform/appearance.h"
#include "platform/design_service.h"
#include "platform/keyboard_focus.h"
#include "platform/platform_services.h"
#include "platform/qml_services.h"
#include "platform/start_task.h"
#include "platform/window_group.h"
#include "shared/format_service.h"
#include "shared/whole_numbers.h"
#include "thread/attachment_item.h"
#include "thread/message_list_model.h"
#include "thread/rounded_picture.h"
#include "thread/thread_model.h"
#include "thread/thread_rows_model.h"

namespace qv {

void registerQmlTypes() {
    // Kept for the whole process, not per engine, as QML type registrations are global too. The
    // flag has no lock, so calls must not overlap.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // The last argument is the error QML reports when a view tries to create the type. The name
    // still works for property types and enums.
    qmlRegisterUncreatableType<ThreadModel>("Quorvance.Models", 1, 0, "ThreadModel", "made by SessionModel");
    qmlRegisterUncreatableType<MessageListModel>("Quorvance.Models", 1, 0, "MessageListModel", "made by ThreadModel");
    qmlRegisterUncreatableType<ThreadRowsModel>("Quorvance.Models", 1, 0, "ThreadRowsModel", "made by ThreadModel");
    qmlRegisterUncreatableType<AttachmentItem>("Quorvance.Models", 1, 0, "AttachmentItem", "made by ThreadModel");
    // Creatable from a view, so the class needs a default constructor.
    qmlRegisterType<RoundedPicture>("Quorvance.Models", 1, 0, "RoundedPicture");
    // Registered although no view makes one: QML has to resolve the name when it stands as the
    // prefix of an attached property.
    qmlRegisterUncreatableType<KeyboardFocus>("Quorvance.Models", 1, 0, "KeyboardFocus", "an attached property");
    qmlRegisterType<FolderChooserDialog>("Quorvance.Models", 1, 0, "FolderChooserDialog");
    qmlRegisterType<WholeNumberValidator>("Quorvance.Models", 1, 0, "WholeNumberValidator");
    registerQmlService<PlatformServices>("Quorvance.Models", "Platform");
    registerQmlService<FormatService>("Quorvance.Models", "Format");
    registerQmlService<DesignService>("Quorvance.Models", "Design");
    registerQmlService<Appearance>("Quorvance.Models", "Appearance");
    registerQmlService<StartTask>("Quorvance.Models", "StartTask");
    registerQmlService<WindowGroup>("Quorvance.Models", "WindowGroup");
    // Has to match the literal used above: a type under another module name would not be found by
    // views importing this one.
    const char* module = "Quorvance.Models";
    qmlRegisterUncreatableType<AppModel>(module, 1, 0, "AppModel", "made by the application");
    qmlRegisterUncreatableType<SessionModel>(module, 1, 0, "SessionModel", "made by AppModel");
    qmlRegisterUncreatableType<ExportModel>(module, 1, 0, "ExportModel", "made for one export sheet");
    qmlRegisterUncreatableType<ExportController>(module, 1, 0, "ExportController", "made by AppModel");
    qmlRegisterUncreatableType<QuitGuard>(module, 1, 0, "QuitGuard", "made by AppModel");
    qmlRegisterUncreatableType<BackupListModel>(module, 1, 0, "BackupListModel", "made by AppModel");
    qmlRegisterUncreatableType<DeviceListModel>(module, 1, 0, "DeviceListModel", "made by AppModel");
    qmlRegisterUncreatableType<ConversationListModel>(module, 1, 0, "ConversationListModel", "made by SessionModel");
}

}  // namespace qv
