// The loaded messages of one thread as the thread's list shows them, oldest
// first. Older pages go in at the top as new rows; the rows already there
// stay, and only those whose grouping an arriving page changes are told so:
// the first old row (its day header, run start and sender label) and the
// rows whose reply quote can now find the message replied to.
//
// Besides each message's own values, every row carries how it groups with
// its neighbours: whether a day header goes above it, whether it starts or
// ends a run of bubbles, whether its sender's name shows, and the quote of
// the message it replies to.
#pragma once

#include <QAbstractListModel>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>
#include <QtQml/qqmlregistration.h>

#include "core_client/records.h"

namespace qv {

class ThreadCalendar;
class ThreadModel;

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ThreadModel")
public:
    enum Role {
        MessageKeyRole = Qt::UserRole + 1,  // the id as text: ids are 64-bit
        TextRole,
        HasTextRole,
        IsFromMeRole,
        IsSystemRole,
        EditedRole,
        UnsentRole,
        ServiceRole,
        BubbleStyleRole,
        SenderLabelRole,
        HasSenderRole,
        ShowsDayHeaderRole,
        DayLabelRole,
        StartsRunRole,
        EndsRunRole,
        ShowSenderRole,
        TopSpacingRole,
        HasReplyRole,
        ReplyResolvedRole,
        ReplyAuthorRole,
        ReplyTextRole,
        ReactionsRole,
        HasReactionsRole,
        AttachmentsRole,
        TimeTextRole,
        DetailsRole,
    };
    Q_ENUM(Role)

    MessageListModel(ThreadModel& thread, bool isGroup);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Puts a page of messages, oldest first, in front of the loaded ones.
    void prepend(std::vector<core_client::Message> page);

    const core_client::Message& at(int row) const { return messages_[static_cast<std::size_t>(row)]; }
    int count() const { return static_cast<int>(messages_.size()); }
    // The first loaded message, in list order, with this guid.
    const core_client::Message* find(const std::string& guid) const;

    bool showsDayHeader(int row) const;
    bool startsRun(int row) const;
    bool endsRun(int row) const;
    bool showSender(int row) const;

    // Everything that depends on the calendar is shown again.
    void calendarChanged();

private:
    bool sameRunAt(int earlierRow) const;
    // A row counted from the end of the list: unchanged by prepending.
    qint64 fromEnd(int row) const { return count() - row; }
    int rowFromEnd(qint64 key) const { return static_cast<int>(count() - key); }

    ThreadModel& thread_;
    bool isGroup_;
    std::deque<core_client::Message> messages_;
    std::deque<qint64> days_;  // the calendar day of each dated message
    std::unordered_map<std::string, qint64> byGuid_;  // guid to its first row, from the end
    std::vector<qint64> replyRows_;                   // rows with a reply, from the end
};

}  // namespace qv
