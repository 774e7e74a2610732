// A long message text in pieces: where the texts are cut, and the rows of
// the thread's list that the pieces make.
#include "thread/thread_rows_model.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "process/worker_pools.h"
#include "thread/message_list_model.h"
#include "thread/text_pieces.h"
#include "thread/thread_model.h"

namespace qv {
namespace {

using core_client::Conversation;
using core_client::Message;

// Puts the text together again from its cuts, the last piece running to the end. A first cut past
// 0 would lose characters, so comparing the result with the text shows it.
QString piecesJoined(QStringView text, const std::vector<qsizetype>& starts) {
    QString joined;
    for (std::size_t i = 0; i < starts.size(); ++i)
        joined += text.mid(starts[i], (i + 1 < starts.size() ? starts[i + 1] : text.size()) - starts[i]);
    return joined;
}

TEST(TextPieces, CutsAfterLineBreaksThenSpacesThenBetweenCharacters) {
    // Three emoji of two UTF-16 units each, held together by two joiners of one unit.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character, 8 units
    struct Case {
        const char* what;
        QString text;
        std::vector<qsizetype> starts;
    };
    // The starts are worked out for a limit of 20 units. In the fourth case the breaks stand at 8
    // and 11, and the later one wins, so the cut is at 12. A break at 3 would make too short a
    // piece, so that text is cut at the full 20. In the CR LF case a cut at 20 would fall between
    // the two, so it moves back to 19; the emoji, surrogate and combining mark cases move back for
    // the same reason.
    const std::vector<Case> cases = {
        {"short", QStringLiteral("hello"), {0}},
        {"exactly one piece", QString(20, u'a'), {0}},
        {"no break anywhere", QString(45, u'a'), {0, 20, 40}},
        {"after the last line break of the second half", QString(8, u'a') + "\n" + QString(2, u'b') + "\n" +
                                                             QString(20, u'c'),
         {0, 12}},
        {"a line break in the first half is too early", QString(3, u'a') + "\n" + QString(30, u'b'), {0, 20}},
        {"after the last space", QString(12, u'a') + " " + QString(16, u'b'), {0, 13}},
        {"a line break before a space", QStringLiteral("aaaaaaaaaaa\nbbb bbbb") + QString(10, u'c'), {0, 12}},
        {"CR LF stays together", QString(19, u'a') + "\r\n" + QString(10, u'b'), {0, 19}},
        {"a paragraph separator", QString(14, u'a') + QChar(0x2029) + QString(10, u'b'), {0, 15}},
        {"an emoji sequence stays whole", QString(15, u'a') + family + QString(10, u'b'), {0, 15}},
        {"a surrogate pair stays whole", QString(19, u'a') + QStringLiteral("\U0001F600") + QString(10, u'b'),
         {0, 19}},
        {"a combining mark stays on its letter", QString(19, u'a') + QStringLiteral("e\u0301") + QString(10, u'b'),
         {0, 19}},
    };
    for (const Case& c : cases) {
        const auto starts = pieceStarts(c.text, 20);
        EXPECT_EQ(starts, c.starts) << c.what;
        EXPECT_EQ(piecesJoined(c.text, starts), c.text) << c.what;
        // Moving a cut to a better place may only shorten a piece, so the limit is checked on
        // every piece, the last included.
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_LE((i + 1 < starts.size() ? starts[i + 1] : c.text.size()) - starts[i], 20) << c.what;
    }
}

TEST(TextPieces, AMillionCharactersMakePiecesOfTheLimit) {
    QString text;
    // The words are 6 to 8 units long with their space, so there is a space to cut after close to
    // any limit.
    for (int i = 0; text.size() < 1'000'000; ++i) text += QStringLiteral("word%1 ").arg(i % 1000);
    const auto starts = pieceStarts(text);
    // No piece is longer than the limit, so there cannot be fewer pieces than this.
    EXPECT_GE(starts.size(), static_cast<std::size_t>(1'000'000 / kMaxPieceUnits));
    // A cut in the second half leaves at least half the limit in each piece but the last. The 2
    // makes room for that last piece and for the division rounding down.
    EXPECT_LE(starts.size(), static_cast<std::size_t>(1'000'000 / (kMaxPieceUnits / 2) + 2));
    EXPECT_EQ(piecesJoined(text, starts), text);
}

// The guid is "g" and the id, which the replies below use to name the message they quote. Dates
// rise by one second per id, so id order is also time order.
Message textMessage(std::int64_t id, std::string text, bool fromMe = false) {
    Message message;
    message.id = id;
    message.guid = "g" + std::to_string(id);
    message.dateMs = 1'741'100'000'000 + id * 1000;
    message.isFromMe = fromMe;
    message.text = std::move(text);
    return message;
}

// Plain ASCII, so bytes and UTF-16 units agree in number. The text ends with a line break, which
// the comparison of the joined rows relies on.
std::string logLines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "2024-06-01 12:00:03 INFO request " + std::to_string(i) + " served\n";
    return text;
}

QVariant roleOf(const ThreadRowsModel& rows, int row, int role) { return rows.data(rows.index(row), role); }

// A thread whose backup holds just these messages, with its one page loaded
// (`loaded` says whether it was in time).
struct OnePageThread {
    // The source's callback holds this object's address, so the object has to stay where it was
    // built. The wait runs the event loop until loading ends or 20 seconds are over.
    explicit OnePageThread(std::vector<Message> messages)
        : page(std::move(messages)), model(source(), conversation(), pools) {
        model.loadMore();
        loaded = QTest::qWaitFor([&] { return !model.isLoading(); }, 20000);
    }
    ThreadSource source() {
        ThreadSource source;
        source.messages = [this](std::int64_t, std::uint32_t, std::uint32_t) { return page; };
        return source;
    }
    Conversation conversation() const {
        Conversation conversation;
        conversation.messageCount = static_cast<std::int64_t>(page.size());
        return conversation;
    }

    // The order of these members matters: the model's constructor arguments use the pools and the
    // size of the page, so both must be built first. Destruction runs the other way, so the model
    // goes before the pools it was given.
    WorkerPools pools;
    std::vector<Message> page;
    ThreadModel model;
    bool loaded = false;
};

TEST(ThreadRows, ALongTextTakesARowPerPieceAndEveryRowCarriesItsMessage) {
    const std::string log = logLines(400);  // about 20,000 characters
    // Pages come newest first: the first load brings messages 3 to 5, the second 1 and 2.
    std::vector<std::vector<Message>> pages = {
        {textMessage(3, "short"), textMessage(4, log, true), textMessage(5, "after")},
        {textMessage(1, logLines(100)), textMessage(2, "second")}};
    WorkerPools pools;
    Conversation conversation;
    conversation.messageCount = 5;
    std::size_t next = 0;
    ThreadSource source;
    source.messages = [&](std::int64_t, std::uint32_t, std::uint32_t) { return pages[next++]; };
    ThreadModel thread(source, conversation, pools);
    ThreadRowsModel& rows = *thread.rows();
    thread.loadMore();
    QTRY_VERIFY_WITH_TIMEOUT(!thread.isLoading(), 20000);

    const int pieces = static_cast<int>(pieceStarts(QString::fromStdString(log)).size());
    ASSERT_GT(pieces, 5);
    // The log takes one row per piece, the two short messages one row each.
    ASSERT_EQ(rows.rowCount(), pieces + 2);
    EXPECT_EQ(rows.rowOfMessage(0), 0);
    EXPECT_EQ(rows.rowOfMessage(1), 1);
    EXPECT_EQ(rows.rowOfMessage(2), pieces + 1);
    QString shown;
    for (int row = 1; row <= pieces; ++row) {
        EXPECT_EQ(rows.messageOf(row), 1);
        EXPECT_EQ(roleOf(rows, row, MessageListModel::MessageKeyRole).toString(), "4");
        EXPECT_TRUE(roleOf(rows, row, MessageListModel::IsFromMeRole).toBool());
        EXPECT_EQ(roleOf(rows, row, ThreadRowsModel::IsFirstPieceRole).toBool(), row == 1);
        EXPECT_EQ(roleOf(rows, row, ThreadRowsModel::IsLastPieceRole).toBool(), row == pieces);
        // The shading runs on from piece to piece, from 0 to 1.
        const double from = roleOf(rows, row, ThreadRowsModel::ShadeFromRole).toDouble();
        // A piece's end and the next one's start are the same offset divided by the same length,
        // so the bubble's shading has no seam.
        EXPECT_DOUBLE_EQ(from, row == 1 ? 0.0 : roleOf(rows, row - 1, ThreadRowsModel::ShadeToRole).toDouble());
        const QString piece = roleOf(rows, row, ThreadRowsModel::PieceTextRole).toString();
        EXPECT_LE(piece.size(), kMaxPieceUnits);
        // Cut after whole lines, whose break the row's end stands for.
        if (row < pieces) {
            EXPECT_FALSE(piece.endsWith(u'\n'));
        }
        // Each row but the last has dropped one line break, which is put back here; the last still
        // has its own.
        shown += piece + (row < pieces ? "\n" : "");
    }
    EXPECT_DOUBLE_EQ(roleOf(rows, pieces, ThreadRowsModel::ShadeToRole).toDouble(), 1.0);
    EXPECT_EQ(shown, QString::fromStdString(log));
    EXPECT_EQ(roleOf(rows, 0, ThreadRowsModel::PieceTextRole).toString(), "short");
    EXPECT_TRUE(roleOf(rows, 0, ThreadRowsModel::IsFirstPieceRole).toBool());
    EXPECT_TRUE(roleOf(rows, 0, ThreadRowsModel::IsLastPieceRole).toBool());

    // An earlier page goes in above, its long text in pieces too; the rows
    // there move down by all of them, and the old first row is told of its
    // new neighbour.
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    thread.loadMore();
    QTRY_VERIFY_WITH_TIMEOUT(!thread.isLoading(), 20000);
    const int earlier = static_cast<int>(pieceStarts(QString::fromStdString(logLines(100))).size());
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    // The long message takes `earlier` rows and the second message one, so the new rows run from 0
    // to `earlier`.
    EXPECT_EQ(inserted[0][2].toInt(), earlier);
    EXPECT_EQ(rows.rowCount(), earlier + 1 + pieces + 2);
    // Message row 2 is now "short", which was message row 0 before the two earlier messages came
    // in.
    EXPECT_EQ(rows.rowOfMessage(2), earlier + 1);
    EXPECT_EQ(roleOf(rows, earlier + 1, ThreadRowsModel::PieceTextRole).toString(), "short");
    ASSERT_GE(changed.size(), 1);
    // A message of one piece has the same first and last row, so the change covers just that row.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), earlier + 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), earlier + 1);
}

TEST(ThreadRows, AnUnsentMessageAndAQuoteOfALongTextAreNeverCut) {
    const std::string log = logLines(400);
    Message unsent = textMessage(1, log);
    unsent.unsent = true;
    Message reply = textMessage(3, "see above");
    reply.replyToGuid = "g2";
    OnePageThread loaded({unsent, textMessage(2, log), reply});
    ASSERT_TRUE(loaded.loaded);
    ThreadModel& thread = loaded.model;
    const ThreadRowsModel& rows = *thread.rows();
    // The unsent message has the same long text, yet the next message starts at row 1: it took a
    // single row.
    EXPECT_EQ(rows.rowOfMessage(1), 1);
    // The quote shows two lines: it is given the first piece, not the whole text.
    const QString quoted = thread.messages()->data(thread.messages()->index(2), MessageListModel::ReplyTextRole).toString();
    const QString whole = QString::fromStdString(log);
    // The second start is where the first piece ends. The quote is compared with the uncut piece,
    // so it includes the line break that a row would leave out.
    EXPECT_EQ(quoted, whole.left(pieceStarts(whole)[1]));
}

TEST(ThreadRows, PiecesOfCrLfLinesEndWithoutTheirLineBreak) {
    // Lines of three-byte characters ending in CR LF: the quote's prefix
    // holds as few characters as UTF-8 allows.
    std::string log;
    // The first line is 19 bytes in UTF-8 but only 9 UTF-16 units, so a prefix measured in bytes
    // holds about half as many units.
    for (int i = 0; i < 400; ++i) log += "\u65e5\u672c\u8a9e\u306e\u884c " + std::to_string(i) + "\r\n";
    Message reply = textMessage(2, "this one");
    reply.replyToGuid = "g1";
    OnePageThread loaded({textMessage(1, log), reply});
    ASSERT_TRUE(loaded.loaded);
    ThreadModel& thread = loaded.model;
    const ThreadRowsModel& rows = *thread.rows();
    // The long message starts at row 0, so the first row of the next message is also its number of
    // pieces.
    const int pieces = rows.rowOfMessage(1);
    ASSERT_GT(pieces, 2);
    QString shown;
    for (int row = 0; row < pieces; ++row) {
        const QString piece = roleOf(rows, row, ThreadRowsModel::PieceTextRole).toString();
        if (row + 1 < pieces) {
            EXPECT_FALSE(piece.endsWith(u'\r') || piece.endsWith(u'\n')) << row;
        }
        // Both characters are put back, so the comparison below would fail if a row had dropped
        // only the LF.
        shown += piece + (row + 1 < pieces ? "\r\n" : "");
    }
    const QString whole = QString::fromStdString(log);
    EXPECT_EQ(shown, whole);
    const QString quoted = thread.messages()->data(thread.messages()->index(1), MessageListModel::ReplyTextRole).toString();
    EXPECT_EQ(quoted, whole.left(pieceStarts(whole)[1]));
}

}  // namespace
}  // namespace qv
