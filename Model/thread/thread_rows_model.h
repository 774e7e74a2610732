// The rows of the thread's list: one per message, except that a message
// whose text is longer than a piece (see text_pieces.h) takes one row per
// piece of its text, so that the list makes, and lays out, only the pieces
// in view. Each row carries its message's values (MessageListModel's roles)
// and where it stands in the message: its piece of the text, whether it
// opens or closes the message, and the part of the bubble's shading it
// covers. Rows follow the message list: a page put in front of it, a change
// of values, a reset.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <deque>
#include <vector>
#include <QtQml/qqmlregistration.h>

namespace qv {

class MessageListModel;

class ThreadRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ThreadModel")
public:
    enum Role {
        PieceTextRole = Qt::UserRole + 1000,  // after the message list's own roles
        IsFirstPieceRole,
        IsLastPieceRole,
        ShadeFromRole,  // the bubble's shading, from 0 at its top to 1 at its bottom,
        ShadeToRole,    // at this piece's top and bottom
    };
    Q_ENUM(Role)

    explicit ThreadRowsModel(MessageListModel& messages, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the first piece of the message at `messageRow` of the message list.
    Q_INVOKABLE int rowOfMessage(int messageRow) const;
    // The message (its row in the message list) of a row.
    int messageOf(int row) const;

private:
    struct Pieces {
        std::vector<qsizetype> starts;  // see pieceStarts; one entry for a text of one piece
        QString text;                   // kept only when there are several pieces
    };
    Pieces piecesOf(int messageRow) const;
    void renumber();
    // Reads every message's pieces again and ends the reset begun before.
    void rebuild();
    void messagesInserted(int first, int last);
    void messagesChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    MessageListModel& messages_;
    std::deque<Pieces> pieces_;   // per message
    std::vector<int> firstRows_;  // per message: its first row
    int rows_ = 0;
};

}  // namespace qv
