/*
 * Turns a list of messages into list rows, giving a long text several consecutive rows. It holds
 * where the pieces of each message start and derives from their counts the first row of each
 * message; lookups in both directions rest on these two tables. After construction the message
 * list's signals drive it: insertions are passed on as row insertions, value changes as value
 * changes unless the cuts moved, and the rest as a full reset. Whatever changes the number of
 * pieces must renumber before the views are told that the change is over.
 */
#include "thread/thread_rows_model.h"

#include <algorithm>

#include "thread/message_list_model.h"
#include "thread/text_pieces.h"

namespace qv {

ThreadRowsModel::ThreadRowsModel(MessageListModel& messages, QObject* parent)
    : QAbstractListModel(parent), messages_(messages) {
    connect(&messages_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { messagesInserted(first, last); });
    connect(&messages_, &QAbstractItemModel::dataChanged, this, &ThreadRowsModel::messagesChanged);
    // Anything else the message list does renumbers every row: the list is
    // told before the messages change, and after.
    connect(&messages_, &QAbstractItemModel::modelAboutToBeReset, this, &ThreadRowsModel::beginResetModel);
    connect(&messages_, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ThreadRowsModel::beginResetModel);
    connect(&messages_, &QAbstractItemModel::rowsAboutToBeMoved, this, &ThreadRowsModel::beginResetModel);
    connect(&messages_, &QAbstractItemModel::modelReset, this, &ThreadRowsModel::rebuild);
    connect(&messages_, &QAbstractItemModel::rowsRemoved, this, &ThreadRowsModel::rebuild);
    connect(&messages_, &QAbstractItemModel::rowsMoved, this, &ThreadRowsModel::rebuild);
    // rebuild() ends a reset, so one has to be begun here too for the first reading.
    beginResetModel();
    rebuild();
}

int ThreadRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QHash<int, QByteArray> ThreadRowsModel::roleNames() const {
    QHash<int, QByteArray> names = messages_.roleNames();
    names.insert(PieceTextRole, "pieceText");
    names.insert(IsFirstPieceRole, "isFirstPiece");
    names.insert(IsLastPieceRole, "isLastPiece");
    names.insert(ShadeFromRole, "shadeFrom");
    names.insert(ShadeToRole, "shadeTo");
    return names;
}

// Past the last message the answer is the total row count, which messagesInserted needs when
// messages are appended and messagesChanged needs for the end of the last message.
int ThreadRowsModel::rowOfMessage(int messageRow) const {
    if (messageRow < 0 || messageRow >= static_cast<int>(firstRows_.size())) return messageRow < 0 ? -1 : rows_;
    return firstRows_[static_cast<std::size_t>(messageRow)];
}

// Finds the first message that starts after the row and steps back one. With first rows 0, 1 and
// 8, row 7 stops at the 8 (index 2) and gives message 1.
int ThreadRowsModel::messageOf(int row) const {
    const auto after = std::upper_bound(firstRows_.begin(), firstRows_.end(), row);
    return static_cast<int>(after - firstRows_.begin()) - 1;
}

QVariant ThreadRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_) return {};
    const int message = messageOf(index.row());
    const int piece = index.row() - firstRows_[static_cast<std::size_t>(message)];
    const Pieces& pieces = pieces_[static_cast<std::size_t>(message)];
    const auto count = static_cast<int>(pieces.starts.size());
    if (role < PieceTextRole) return messages_.data(messages_.index(message), role);
    if (role == IsFirstPieceRole) return piece == 0;
    if (role == IsLastPieceRole) return piece == count - 1;
    // pieces.text is empty for a single piece, so the text comes from the message list, and the
    // offsets below would have no length to divide by.
    if (count == 1) {
        if (role == PieceTextRole) return messages_.data(messages_.index(message), MessageListModel::TextRole);
        if (role == ShadeFromRole) return 0.0;
        if (role == ShadeToRole) return 1.0;
        return {};
    }
    const auto at = static_cast<std::size_t>(piece);
    const qsizetype start = pieces.starts[at];
    const qsizetype end = at + 1 < pieces.starts.size() ? pieces.starts[at + 1] : pieces.text.size();
    const double length = static_cast<double>(pieces.text.size());
    switch (role) {
    case PieceTextRole: {
        // The row ends the line: a line break that ends a piece would show
        // as an empty line of its own.
        qsizetype shown = end;
        // The last piece keeps its own trailing break, which belongs to the text. CR LF counts as
        // one break: a piece "abc\r\n" shows its first 3 units.
        if (piece + 1 < count && shown > start && isLineBreak(pieces.text[shown - 1])) {
            --shown;
            if (pieces.text[shown] == u'\n' && shown > start && pieces.text[shown - 1] == u'\r') --shown;
        }
        return pieces.text.mid(start, shown - start);
    }
    case ShadeFromRole: return static_cast<double>(start) / length;
    case ShadeToRole: return static_cast<double>(end) / length;
    default: return {};
    }
}

ThreadRowsModel::Pieces ThreadRowsModel::piecesOf(int messageRow) const {
    const QModelIndex message = messages_.index(messageRow);
    // An unsent message shows no text.
    if (messages_.data(message, MessageListModel::UnsentRole).toBool()) return Pieces{{0}, {}};
    const QString text = messages_.data(message, MessageListModel::TextRole).toString();
    Pieces pieces{pieceStarts(text), {}};
    if (pieces.starts.size() > 1) pieces.text = text;
    return pieces;
}

// Running sum of the piece counts: counts 1, 7 and 1 give first rows 0, 1 and 8, and 9 rows in
// all. messageOf's binary search needs this ascending order.
void ThreadRowsModel::renumber() {
    firstRows_.resize(pieces_.size());
    int row = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        firstRows_[i] = row;
        row += static_cast<int>(pieces_[i].starts.size());
    }
    rows_ = row;
}

void ThreadRowsModel::rebuild() {
    pieces_.clear();
    for (int row = 0; row < messages_.rowCount(); ++row) pieces_.push_back(piecesOf(row));
    renumber();
    endResetModel();
}

void ThreadRowsModel::messagesInserted(int first, int last) {
    std::vector<Pieces> arrived;
    int added = 0;
    for (int row = first; row <= last; ++row) {
        arrived.push_back(piecesOf(row));
        added += static_cast<int>(arrived.back().starts.size());
    }
    // Has to be asked before pieces_ grows, while the tables still have the old numbering that
    // beginInsertRows expects.
    const int at = rowOfMessage(first);
    beginInsertRows({}, at, at + added - 1);
    pieces_.insert(pieces_.begin() + first, std::make_move_iterator(arrived.begin()),
                   std::make_move_iterator(arrived.end()));
    renumber();
    endInsertRows();
}

void ThreadRowsModel::messagesChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
    const int first = topLeft.row(), last = bottomRight.row();
    // In Qt an empty role list means that any value may have changed, so the texts are read again
    // then too.
    if (roles.isEmpty() || roles.contains(MessageListModel::TextRole)) {
        for (int row = first; row <= last; ++row) {
            Pieces now = piecesOf(row);
            // Other cuts can mean another number of rows, which dataChanged cannot express. With
            // equal cuts the new pieces are still stored, as the text itself may differ.
            if (now.starts != pieces_[static_cast<std::size_t>(row)].starts) {
                beginResetModel();
                rebuild();
                return;
            }
            pieces_[static_cast<std::size_t>(row)] = std::move(now);
        }
    }
    // Stretches the change over all rows of the messages: with first rows 0, 1 and 8, a change of
    // message 1 covers rows 1 to 7.
    emit dataChanged(index(rowOfMessage(first)), index(rowOfMessage(last + 1) - 1), roles);
}

}  // namespace qv
