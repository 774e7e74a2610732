// One conversation's messages as the thread pane shows them: read from the
// open backup in pages of 200 going back in time, each earlier page put in
// front; whether a page is being read; the text of the last failed read; and
// the conversation's attachments, each resolved, probed and decoded at most
// once for the model's life.
//
// The session model makes one per selected conversation and calls loadMore()
// for the newest page. Core calls run on the worker pools; their results come
// back on the main thread and are dropped when the model is gone by then.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <QtQml/qqmlregistration.h>

#include "core_client/records.h"
#include "core_client/session.h"
#include "shared/outcome.h"

namespace qv {

class AttachmentItem;
class PlatformServices;
class MessageListModel;
class ThreadRowsModel;
class ThreadCalendar;
class WorkerPools;

// Where a thread's messages and files come from: the open backup, or in
// tests a stand-in around it. Each call blocks and may throw the core's error.
struct ThreadSource {
    std::function<std::vector<core_client::Message>(std::int64_t conversationId, std::uint32_t offset,
                                                    std::uint32_t limit)>
        messages;
    std::function<std::string(std::int64_t attachmentId)> attachmentPath;
    std::function<bool(std::int64_t attachmentId)> attachmentAvailable;

    static ThreadSource of(std::shared_ptr<core_client::BackupSession> session);
};

class ThreadModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("thread/message_list_model.h")
    Q_MOC_INCLUDE("thread/thread_rows_model.h")
    QML_ELEMENT
    QML_UNCREATABLE("made by SessionModel")
    Q_PROPERTY(QString conversationKey READ conversationKey CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString identifier READ identifier CONSTANT)
    Q_PROPERTY(QString service READ service CONSTANT)
    // The service chip's text and icon.
    Q_PROPERTY(QString serviceLabel READ serviceLabel CONSTANT)
    Q_PROPERTY(QString serviceSymbol READ serviceSymbol CONSTANT)
    Q_PROPERTY(bool isGroup READ isGroup CONSTANT)
    Q_PROPERTY(double messageCount READ messageCount CONSTANT)
    // The header's count chip: "1 messages", "250 messages".
    Q_PROPERTY(QString messageTotal READ messageTotal CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(qv::MessageListModel* messages READ messages CONSTANT)
    // The list's rows: the messages, a long text in pieces.
    Q_PROPERTY(qv::ThreadRowsModel* rows READ rows CONSTANT)
    Q_MOC_INCLUDE("thread/thread_rows_model.h")
    Q_PROPERTY(int loadedCount READ loadedCount NOTIFY loadedCountChanged)
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY loadedCountChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)

public:
    static constexpr std::uint32_t pageSize = 200;

    ThreadModel(std::shared_ptr<core_client::BackupSession> session, core_client::Conversation conversation,
                WorkerPools& pools, QObject* parent = nullptr);
    ThreadModel(ThreadSource source, core_client::Conversation conversation, WorkerPools& pools,
                QObject* parent = nullptr);
    ~ThreadModel() override;

    const core_client::Conversation& conversation() const { return conversation_; }
    const std::shared_ptr<core_client::BackupSession>& session() const { return session_; }

    QString conversationKey() const { return QString::number(conversation_.id); }
    QString title() const { return QString::fromStdString(conversation_.title); }
    QString identifier() const { return QString::fromStdString(conversation_.identifier); }
    QString service() const { return QString::fromStdString(conversation_.service); }
    QString serviceLabel() const;
    QString serviceSymbol() const;
    bool isGroup() const { return conversation_.isGroup; }
    double messageCount() const { return static_cast<double>(conversation_.messageCount); }
    QString messageTotal() const;
    QString subtitle() const;
    QString detail() const;

    MessageListModel* messages() const { return messages_.get(); }
    ThreadRowsModel* rows() const { return rows_.get(); }
    int loadedCount() const;
    bool hasEarlier() const;
    bool isLoading() const { return isLoading_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }

    // Starts reading the next earlier page unless one is being read or every
    // message is loaded. An empty thread always reads.
    Q_INVOKABLE void loadMore();
    // The pager: loadMore(), and once that page is in front, the message that
    // was the oldest is to be brought to the top (earlierPageArrived), so the
    // reader goes on from where they were. Nothing is kept for the first page,
    // nor after a failed read.
    Q_INVOKABLE void loadEarlier();

    // The first loaded message, oldest first, with this guid.
    const core_client::Message* message(const std::string& guid) const;

    // Whether the backup holds the attachment's file; a failed question
    // counts as yes (opening it then tells). `deliver` runs on the main
    // thread unless `context` is gone.
    void attachmentAvailable(std::int64_t attachmentId, QObject* context, std::function<void(bool)> deliver);
    // The attachment's local copy, extracted on first use; the core's error
    // as it is otherwise. `inViewer` tells whether the file may be opened in
    // its default application (see attachment_open_policy.h).
    struct ResolvedFile {
        QUrl url;
        bool inViewer = false;
    };
    void attachmentURL(std::int64_t attachmentId, QObject* context,
                       std::function<void(Outcome<ResolvedFile>)> deliver);
    // Decodes an attachment's picture on the pool; nothing when it cannot.
    void decodePicture(const QString& path, QObject* context, std::function<void(std::optional<QImage>)> deliver);

    // The one view state of an attachment, made on first use.
    AttachmentItem* attachmentItem(const core_client::Attachment& attachment);

    // The calendar in which days, runs and times are read; the current one
    // unless tests or screenshots fix it.
    const ThreadCalendar& calendar() const { return *calendar_; }
    void setCalendar(std::unique_ptr<ThreadCalendar> calendar);

    // The longer side, in pixels, of decoded pictures.
    void setPictureSide(int pixels) { pictureSide_ = pixels; }

    // Where attachments open: the desktop's services, which outlive the
    // model. Until set, opening one only warns.
    void setPlatform(PlatformServices* platform) { platform_ = platform; }
    // Opens an attachment's local copy in its default application when
    // `inViewer`, and shows it in its folder otherwise.
    void openAttachmentFile(const QString& path, bool inViewer) const;

signals:
    void loadedCountChanged();
    void isLoadingChanged();
    void errorChanged();
    // A page was put in front: `rows` new rows at the top.
    void pagePrepended(int rows);
    // The page loadEarlier() asked for was put in front: `row` of rows()
    // holds the message that was the oldest before it.
    void earlierPageArrived(int row);

private:
    void setLoading(bool loading);
    void setError(std::optional<QString> error);
    void applyPage(Outcome<std::vector<core_client::Message>> page);

    core_client::Conversation conversation_;
    std::shared_ptr<core_client::BackupSession> session_;  // absent with a stand-in source
    std::shared_ptr<const ThreadSource> source_;
    WorkerPools& pools_;
    std::unique_ptr<ThreadCalendar> calendar_;
    std::unique_ptr<MessageListModel> messages_;
    std::unique_ptr<ThreadRowsModel> rows_;
    std::unordered_map<std::int64_t, AttachmentItem*> attachments_;
    bool isLoading_ = false;
    bool keepOldestInView_ = false;  // the page being read was asked for by loadEarlier()
    PlatformServices* platform_ = nullptr;
    std::optional<QString> error_;
    int pictureSide_;
};

}  // namespace qv
