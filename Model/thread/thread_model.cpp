/*
 * Reads a conversation page by page on the worker pools and sends questions about its attachments
 * there too. loadMore() takes the offset from the number of messages loaded and starts a job; the
 * outcome comes back to applyPage(), which ends the loading state, sets or clears the error and
 * puts the page in front. isLoading_ admits one page read at a time, which keeps that offset right
 * until the page lands. loadEarlier() adds a flag that applyPage() takes and resets. Jobs copy the
 * shared source and plain values and leave the model's members alone.
 */
#include "thread/thread_model.h"

#include <QGuiApplication>
#include <QQmlEngine>

#include "look/picture_decoding.h"
#include "desktop/platform_services.h"
#include "process/worker_pools.h"
#include "shared/formatting.h"
#include "thread/attachment_item.h"
#include "thread/attachment_open_policy.h"
#include "thread/message_list_model.h"
#include "thread/thread_rows_model.h"
#include "thread/thread_texts.h"

namespace qv {

// Each function holds its own share of the session, so the session lives as long as a copy of the
// source, even in a job that outlasts the model.
ThreadSource ThreadSource::of(std::shared_ptr<core_client::BackupSession> session) {
    return ThreadSource{
        .messages = [session](std::int64_t id, std::uint32_t offset, std::uint32_t limit) {
            return session->messages(id, offset, limit);
        },
        .attachmentPath = [session](std::int64_t id) { return session->attachment_path(id); },
        .attachmentAvailable = [session](std::int64_t id) { return session->attachment_available(id); },
    };
}

ThreadModel::ThreadModel(std::shared_ptr<core_client::BackupSession> session,
                         core_client::Conversation conversation, WorkerPools& pools, QObject* parent)
    : ThreadModel(ThreadSource::of(session), std::move(conversation), pools, parent) {
    // The delegated constructor got a source made from a copy of the pointer, so the parameter is
    // still intact here and can be moved.
    session_ = std::move(session);
}

ThreadModel::ThreadModel(ThreadSource source, core_client::Conversation conversation, WorkerPools& pools,
                         QObject* parent)
    : QObject(parent),
      conversation_(std::move(conversation)),
      source_(std::make_shared<const ThreadSource>(std::move(source))),
      pools_(pools),
      calendar_(std::make_unique<ThreadCalendar>()),
      messages_(std::make_unique<MessageListModel>(*this, conversation_.isGroup)),
      rows_(std::make_unique<ThreadRowsModel>(*messages_)) {
    // Twice the preview's 340 points, for the screen's pixel ratio.
    const qreal ratio = qGuiApp ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    // A ratio of 1.5 gives 1020 pixels; without a GUI application the ratio is 1 and the side 680.
    pictureSide_ = static_cast<int>(680 * ratio);
    // The unique_ptrs own both models, so the QML engine must not delete them.
    QQmlEngine::setObjectOwnership(messages_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(rows_.get(), QQmlEngine::CppOwnership);
}

ThreadModel::~ThreadModel() = default;

QString ThreadModel::serviceLabel() const { return qv::serviceLabel(conversation_.service); }

QString ThreadModel::messageTotal() const { return Format::messageTotal(conversation_.messageCount); }

QString ThreadModel::serviceSymbol() const { return qv::serviceSymbol(conversation_.service); }

QString ThreadModel::subtitle() const { return threadSubtitle(conversation_); }
QString ThreadModel::detail() const { return threadDetail(conversation_); }

int ThreadModel::loadedCount() const { return messages_->count(); }

bool ThreadModel::hasEarlier() const { return messages_->count() < conversation_.messageCount; }

void ThreadModel::loadMore() {
    if (isLoading_) return;
    const int loaded = messages_->count();
    // The bound counts only once something is loaded; at zero the read goes ahead whatever
    // messageCount says.
    if (loaded > 0 && loaded >= conversation_.messageCount) return;
    setLoading(true);
    // Pages run back from the newest message, so the number loaded is the number to skip: with 200
    // loaded, the next page begins at offset 200.
    const auto offset = static_cast<std::uint32_t>(loaded);
    pools_.run(
        WorkKind::userInitiated, this,
        [source = source_, id = conversation_.id, offset] {
            return capture([&] { return source->messages(id, offset, pageSize); });
        },
        [this](Outcome<std::vector<core_client::Message>> page) { applyPage(std::move(page)); });
}

void ThreadModel::loadEarlier() {
    const bool first = messages_->count() == 0;
    loadMore();
    // Still loading after the call means that a page is on its way, whether this call started it
    // or an earlier loadMore() did; in both cases the oldest message is kept in view.
    if (!first && isLoading_) keepOldestInView_ = true;
}

void ThreadModel::applyPage(Outcome<std::vector<core_client::Message>> page) {
    // Taken and reset before the outcome is looked at, so a failed read cannot leave the flag set
    // for a later plain loadMore().
    const bool keepOldest = std::exchange(keepOldestInView_, false);
    setLoading(false);
    if (!page) {
        setError(userMessage(page.error()));
        return;
    }
    // A page that loaded answers an earlier failure: its text no longer
    // describes the thread.
    setError(std::nullopt);
    if (page->empty()) return;
    // Counted before the move. It is also the new index of the former oldest message: after 50
    // messages go in front, index 0 has become 50.
    const int rows = static_cast<int>(page->size());
    messages_->prepend(std::move(*page));
    emit loadedCountChanged();
    emit pagePrepended(rows);
    if (keepOldest) emit earlierPageArrived(rows_->rowOfMessage(rows));
}

void ThreadModel::openAttachmentFile(const QString& path, bool inViewer) const {
    if (!platform_) {
        qWarning("ThreadModel: no platform services to open an attachment with");
        return;
    }
    if (inViewer) platform_->openFile(path);
    else platform_->reveal(path);
}

const core_client::Message* ThreadModel::message(const std::string& guid) const { return messages_->find(guid); }

void ThreadModel::attachmentAvailable(std::int64_t attachmentId, QObject* context, std::function<void(bool)> deliver) {
    pools_.run(
        WorkKind::utility, context,
        [source = source_, attachmentId] {
            auto answer = capture([&] { return source->attachmentAvailable(attachmentId); });
            return answer.value_or(true);
        },
        std::move(deliver));
}

void ThreadModel::attachmentURL(std::int64_t attachmentId, QObject* context,
                                std::function<void(Outcome<ResolvedFile>)> deliver) {
    pools_.run(
        WorkKind::userInitiated, context,
        [source = source_, attachmentId]() -> Outcome<ResolvedFile> {
            auto path = capture([&] { return source->attachmentPath(attachmentId); });
            if (!path) return std::unexpected(path.error());
            const QString local = QString::fromStdString(*path);
            return ResolvedFile{QUrl::fromLocalFile(local), attachmentOpenAction(local) == OpenAction::open};
        },
        std::move(deliver));
}

void ThreadModel::decodePicture(const QString& path, QObject* context,
                                std::function<void(std::optional<QImage>)> deliver) {
    // The side is copied when the job is queued, so a later setPictureSide() changes only decodes
    // asked for after it.
    pools_.run(
        WorkKind::utility, context, [path, side = pictureSide_, gate = pools_.largeDecodeGate()] { return qv::decodePicture(path, side, *gate); },
        std::move(deliver));
}

AttachmentItem* ThreadModel::attachmentItem(const core_client::Attachment& attachment) {
    auto found = attachments_.find(attachment.id);
    if (found != attachments_.end()) return found->second;
    // The map holds plain pointers; the model, as parent, deletes the items. A known id gives the
    // existing item back, and the other fields of the record passed in are then ignored.
    auto* item = new AttachmentItem(attachment, this);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    attachments_.emplace(attachment.id, item);
    return item;
}

void ThreadModel::setCalendar(std::unique_ptr<ThreadCalendar> calendar) {
    // The new calendar must be in place before the messages are told, and a reference taken from
    // calendar() earlier is dead from here on.
    calendar_ = std::move(calendar);
    messages_->calendarChanged();
}

void ThreadModel::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void ThreadModel::setError(std::optional<QString> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

}  // namespace qv
