/*
 * Keeps a thread's messages in a deque with a parallel deque of their calendar days, and works out
 * each row's grouping from its neighbours when a view asks for it. prepend() adds older pages at
 * the front. The guid index and the list of replies hold positions counted from the end, so they
 * stay right when the rows above grow. After an insert, old rows are announced only where their
 * grouping or reply quote may have changed. Days are stored, so calendarChanged() has to compute
 * them again.
 */
#include "thread/message_list_model.h"

#include <QCoreApplication>
#include <algorithm>
#include <unordered_set>

#include "thread/attachment_item.h"
#include "thread/text_pieces.h"
#include "thread/thread_model.h"
#include "thread/thread_texts.h"

namespace qv {

namespace {

// Stands in days_ for a message without a date, which keeps both deques the same length and their
// indexes in step.
constexpr qint64 kUndated = std::numeric_limits<qint64>::min();

// A missing text and an empty one look alike here; HasTextRole tells them apart.
QString text(const std::optional<std::string>& value) { return value ? QString::fromStdString(*value) : QString(); }

// What a quote of two lines is given of a text: its first piece, never the
// whole of a long text. A UTF-16 unit takes at most three bytes of UTF-8, so
// the prefix read holds the first piece and the characters after it that
// tell where the piece ends.
QString quotedText(const std::string& text) {
    // The cut is made in bytes and may split a character, which then decodes as a replacement
    // character at the very end of the prefix.
    const std::size_t bytes = 3 * static_cast<std::size_t>(kMaxPieceUnits + 128);
    const QString prefix = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(text.size(), bytes)));
    return prefix.left(firstPieceLength(prefix));
}

}  // namespace

// Holds a reference to the thread, which has to outlive this model.
MessageListModel::MessageListModel(ThreadModel& thread, bool isGroup) : thread_(thread), isGroup_(isGroup) {}

int MessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {
        {MessageKeyRole, "messageKey"},
        {TextRole, "text"},
        {HasTextRole, "hasText"},
        {IsFromMeRole, "isFromMe"},
        {IsSystemRole, "isSystem"},
        {EditedRole, "edited"},
        {UnsentRole, "unsent"},
        {ServiceRole, "service"},
        {BubbleStyleRole, "bubbleStyle"},
        {SenderLabelRole, "senderLabel"},
        {HasSenderRole, "hasSender"},
        {ShowsDayHeaderRole, "showsDayHeader"},
        {DayLabelRole, "dayLabel"},
        {StartsRunRole, "startsRun"},
        {EndsRunRole, "endsRun"},
        {ShowSenderRole, "showSender"},
        {TopSpacingRole, "topSpacing"},
        {HasReplyRole, "hasReply"},
        {ReplyResolvedRole, "replyResolved"},
        {ReplyAuthorRole, "replyAuthor"},
        {ReplyTextRole, "replyText"},
        {ReactionsRole, "reactions"},
        {HasReactionsRole, "hasReactions"},
        {AttachmentsRole, "attachments"},
        {TimeTextRole, "timeText"},
        {DetailsRole, "details"},
    };
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // at() and the deques are indexed without a check, so the row is checked here for all roles.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const int row = index.row();
    const auto& message = at(row);
    switch (role) {
    case MessageKeyRole: return QString::number(message.id);
    case TextRole: return text(message.text);
    case HasTextRole: return message.text.has_value();
    case IsFromMeRole: return message.isFromMe;
    case IsSystemRole: return message.isSystem;
    case EditedRole: return message.edited;
    case UnsentRole: return message.unsent;
    case ServiceRole: return text(message.service);
    case BubbleStyleRole: return static_cast<int>(bubbleStyle(message));
    case SenderLabelRole: return message.sender ? displayName(*message.sender) : QString();
    case HasSenderRole: return message.sender.has_value();
    case ShowsDayHeaderRole: return showsDayHeader(row);
    case DayLabelRole: return message.dateMs ? thread_.calendar().dayLabel(*message.dateMs) : QString();
    case StartsRunRole: return startsRun(row);
    case EndsRunRole: return endsRun(row);
    case ShowSenderRole: return showSender(row);
    // A new run stands further from the row above than a bubble inside a run, and reactions need
    // more room: 18 or 10 at a start, 14 or 2 within.
    case TopSpacingRole: {
        const bool reactions = !message.reactions.empty();
        if (startsRun(row)) return reactions ? 18 : 10;
        return reactions ? 14 : 2;
    }
    case HasReplyRole: return message.replyToGuid.has_value();
    // Only loaded messages are searched, so a reply to one on an older page stays unresolved until
    // prepend() brings it.
    case ReplyResolvedRole: return message.replyToGuid && find(*message.replyToGuid) != nullptr;
    case ReplyAuthorRole: return replyAuthor(message.replyToGuid ? find(*message.replyToGuid) : nullptr);
    // The general wording serves both a target that is not loaded and one that has no text.
    case ReplyTextRole: {
        const auto* target = message.replyToGuid ? find(*message.replyToGuid) : nullptr;
        if (target && target->text) return quotedText(*target->text);
        return QCoreApplication::translate("Thread", "An earlier message");
    }
    case ReactionsRole: {
        QVariantList list;
        for (const auto& reaction : message.reactions) {
            // Stays empty when the reaction is neither the user's own nor has a sender.
            QString who;
            if (reaction.isFromMe) who = QCoreApplication::translate("Thread", "You");
            else if (reaction.sender) who = displayName(*reaction.sender);
            list.append(QVariantMap{{QStringLiteral("emoji"), QString::fromStdString(reaction.emoji)},
                                    {QStringLiteral("who"), who}});
        }
        return list;
    }
    case HasReactionsRole: return !message.reactions.empty();
    case AttachmentsRole: {
        QVariantList list;
        for (const auto& attachment : message.attachments)
            list.append(QVariant::fromValue(static_cast<QObject*>(thread_.attachmentItem(attachment))));
        return list;
    }
    case TimeTextRole: return message.dateMs ? thread_.calendar().shortTime(*message.dateMs) : QString();
    case DetailsRole: return messageDetails(message, thread_.calendar());
    default: return {};
    }
}

// Reads the row below too, so `earlierRow` must not be the last; startsRun() and endsRun() check
// their end of the list first.
bool MessageListModel::sameRunAt(int earlierRow) const {
    const auto e = static_cast<std::size_t>(earlierRow);
    return sameRun(messages_[e], messages_[e + 1], days_[e], days_[e + 1]);
}

// An undated row gets no header but breaks the sequence: with days 5, undated, 5, rows 0 and 2
// both show one.
bool MessageListModel::showsDayHeader(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (days_[r] == kUndated) return false;
    if (row == 0) return true;
    if (days_[r - 1] == kUndated) return true;
    return days_[r - 1] != days_[r];
}

// The mirror of endsRun(): both judge a boundary with sameRunAt(), so a row starts a run exactly
// when the row above ends one.
bool MessageListModel::startsRun(int row) const { return row == 0 || !sameRunAt(row - 1); }

bool MessageListModel::endsRun(int row) const { return row == count() - 1 || !sameRunAt(row); }

bool MessageListModel::showSender(int row) const { return isGroup_ && !at(row).isFromMe && startsRun(row); }

// The pointer survives a later prepend(), as adding at the front of a deque does not move its
// elements.
const core_client::Message* MessageListModel::find(const std::string& guid) const {
    auto found = byGuid_.find(guid);
    return found == byGuid_.end() ? nullptr : &at(rowFromEnd(found->second));
}

void MessageListModel::prepend(std::vector<core_client::Message> page) {
    // An empty page would announce the invalid row range 0 to -1.
    if (page.empty()) return;
    const int added = static_cast<int>(page.size());
    const int before = count();
    const auto& calendar = thread_.calendar();
    std::unordered_set<std::string> arrived;
    arrived.reserve(page.size());

    beginInsertRows({}, 0, added - 1);
    // Walked backwards because each push goes to the front: for a page A, B, pushing B and then A
    // gives A, B, old rows.
    for (auto message = page.rbegin(); message != page.rend(); ++message) {
        // The date is read before the message is moved away on the next line.
        days_.push_front(message->dateMs ? calendar.dayOf(*message->dateMs) : kUndated);
        messages_.push_front(std::move(*message));
    }
    // Newer rows are given first so that an earlier row with the same guid
    // takes the guid over: the first in list order is the one found.
    for (int row = added - 1; row >= 0; --row) {
        const auto& message = at(row);
        // fromEnd() uses count(), so keys are taken only once the whole page is in. In a list of
        // 3, row 0 has key 3; after 2 more rows go in front, 5 - 3 finds it at row 2.
        byGuid_[message.guid] = fromEnd(row);
        arrived.insert(message.guid);
    }
    // Marks where the earlier replies end. The new ones need no change signal, since the insert
    // already announces their rows.
    const std::size_t oldReplies = replyRows_.size();
    for (int row = 0; row < added; ++row)
        if (at(row).replyToGuid) replyRows_.push_back(fromEnd(row));
    // Comes after the indexes are filled, so a view that reads the new rows at once finds their
    // reply quotes.
    endInsertRows();

    if (before == 0) return;
    // The old first row now has a neighbour above it.
    const QModelIndex first = index(added);
    // These roles look at the row above. EndsRunRole looks below, where nothing changed, so it is
    // left out.
    emit dataChanged(first, first, {ShowsDayHeaderRole, StartsRunRole, ShowSenderRole, TopSpacingRole});
    // Replies whose message replied to has just arrived.
    for (std::size_t k = 0; k < oldReplies; ++k) {
        const int row = rowFromEnd(replyRows_[k]);
        // The guid can be read without a check because replyRows_ holds only rows that have one. A
        // reply already resolved is announced too if an earlier message with the same guid
        // arrives, since find() now returns that one.
        if (arrived.contains(*at(row).replyToGuid)) {
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {ReplyResolvedRole, ReplyAuthorRole, ReplyTextRole});
        }
    }
}

void MessageListModel::calendarChanged() {
    const auto& calendar = thread_.calendar();
    for (std::size_t i = 0; i < messages_.size(); ++i)
        days_[i] = messages_[i].dateMs ? calendar.dayOf(*messages_[i].dateMs) : kUndated;
    // Without a list of roles the signal covers them all, so times, day labels, details and run
    // grouping are read again while the rows stay in place.
    if (count() > 0) emit dataChanged(index(0), index(count() - 1));
}

}  // namespace qv
