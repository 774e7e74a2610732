// The export entry: one conversation of an opened backup into a new evidence
// folder, under the session's lock for the whole run.
#include <atomic>
#include <memory>
#include <optional>

#include "backup_session.h"
#include "base/result.h"
#include "buffer.h"
#include "callbacks.h"
#include "catalogue.h"
#include "conversions.h"
#include "export/export_job.h"
#include "export_bridge.h"
#include "frame.h"
#include "message_core.h"
#include "objects.h"

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ffi;
namespace cat = ffi::catalogue;

static_assert(std::is_same_v<decltype(&message_core_fn_method_backupsession_export_conversation),
                             cat::Prototype<cat::backupsession_export_conversation>>);

QV_EXPORT MessageCoreByteBuffer message_core_fn_method_backupsession_export_conversation(
    MessageCoreHandle self, MessageCoreByteBuffer options, MessageCoreByteBuffer dest_dir,
    MessageCoreByteBuffer previewer, uint64_t observer, MessageCoreHandle cancel, MessageCoreCallStatus* status) {
    // Every argument is owned before any is read, so that all of them are
    // released (and each callback handle freed once) however the call ends.
    OwnedBuffer options_arg(options), dest_arg(dest_dir), previewer_arg(previewer);
    return run_entry(status, [&]() -> Result<MessageCoreByteBuffer> {
        auto session = Ref<BackupSession>::take(self);
        auto token = Ref<ExportCancelToken>::take(cancel);
        std::shared_ptr<ExportObserver> observer_proxy;
        std::optional<std::string> observer_failure;
        try {
            observer_proxy = lift_export_observer(observer);
        } catch (const std::exception& failure) {
            observer_failure = failure.what();
        }
        // The previewer's handle is read now, so that it is freed even when
        // the options cannot be read; failures are reported in argument order.
        std::string previewer_failure;
        const auto previewer_handle = read_optional_handle(previewer_arg.check(), previewer_failure);
        std::shared_ptr<ImagePreviewer> previewer_proxy;
        if (previewer_handle) {
            try {
                previewer_proxy = lift_image_previewer(*previewer_handle);
            } catch (const std::exception& failure) {
                if (previewer_failure.empty()) previewer_failure = failure.what();
            }
        }
        auto read_options = lift_argument<ExportOptions>("options", options_arg);
        if (!previewer_failure.empty()) argument_failure("previewer", previewer_failure);
        if (observer_failure) argument_failure("observer", *observer_failure);
        if (!session || !token) throw std::invalid_argument("null object handle");
        const auto destination = std::filesystem::path(
            std::string(reinterpret_cast<const char*>(dest_arg.check().data()), dest_arg.check().size()));

        const export_::ExportOptions cleaned = clean(std::move(read_options));
        std::optional<PreviewBridge> bridge;
        if (previewer_proxy) bridge.emplace(previewer_proxy);
        const export_::ProgressCallback progress = [&](export_::ExportProgress report) {
            observer_proxy->on_progress(convert(report.phase), report.done, report.total);
        };
        auto summary = TRY((*session)->session.with([&](std::unique_ptr<Session>& s) {
            return export_::export_(*s, cleaned, destination, bridge ? &*bridge : nullptr, progress,
                                    (*token)->cancelled);
        }));
        return make_buffer(wire::lower(convert(std::move(summary))));
    });
}
