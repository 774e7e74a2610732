// The thread model over the real core: pages read from a fixture backup, the
// grouping of the rows, and the attachments' files, probes and pictures.
#include "thread/thread_model.h"

#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

#include "process/worker_pools.h"
#include "testing/fake_platform_services.h"
#include "thread/attachment_item.h"
#include "thread/message_list_model.h"
#include "thread/thread_rows_model.h"
#include "thread/thread_texts.h"

namespace qv {
namespace {

using core_client::Conversation;
using core_client::Message;
using Role = MessageListModel::Role;

// The thread fixture (see qv_ffi_fixture_backup --thread), made once and
// opened once per program run.
class ThreadFixture {
public:
    // The first caller builds and opens the backup and later tests share it. If the constructor
    // throws, the static stays uninitialised and the next call tries again.
    static ThreadFixture& get() {
        static ThreadFixture fixture;
        return fixture;
    }
    std::shared_ptr<core_client::BackupSession> session;
    // Returns a copy, because the list it is found in is gone after the call. An unknown
    // identifier throws, which fails the test at once instead of running it on an empty
    // conversation.
    Conversation conversation(const std::string& identifier) const {
        auto list = session->conversations();
        auto found = std::ranges::find(list, identifier, &Conversation::identifier);
        if (found == list.end()) throw std::runtime_error("no conversation " + identifier);
        return *found;
    }

private:
    // The tool must have written the backup before the session opens it. The quotes keep a path
    // with spaces one argument for the shell, and the session's work directory lies beside the
    // backup in the same temporary directory.
    ThreadFixture() {
        const std::string backup = (dir_.path() + "/thread").toStdString();
        const std::string command = std::string(QV_FIXTURE_BACKUP_TOOL) + " --thread '" + backup + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the fixture tool failed");
        session = std::make_shared<core_client::BackupSession>(
            core_client::BackupSession::open(backup, std::nullopt, (dir_.path() + "/work").toStdString()));
    }
    QTemporaryDir dir_;
};

// A role without a value reads as an empty string, so a comparison with QString() also covers
// absent data.
QString role(const MessageListModel& list, int row, Role which) {
    return list.data(list.index(row), which).toString();
}
bool flag(const MessageListModel& list, int row, Role which) { return list.data(list.index(row), which).toBool(); }

// The polling runs the event loop, through which the pool's result reaches this thread.
// applyPage() ends the loading state and inserts the rows in one call, so once this returns after
// a successful read the rows are in place.
void waitIdle(const ThreadModel& thread) { QTRY_VERIFY_WITH_TIMEOUT(!thread.isLoading(), 20000); }

TEST(ThreadModel, PagesOfTwoHundredFromTheNewestNeitherOverlapNorSkip) {
    WorkerPools pools;
    auto& fixture = ThreadFixture::get();
    const auto conversation = fixture.conversation("+15550001");
    ASSERT_EQ(conversation.messageCount, 450);
    // Filled on a pool thread and read here after the last waitIdle(). The model runs one page
    // read at a time, so the entries stand in the order of the calls.
    std::vector<std::uint32_t> offsets;
    auto source = ThreadSource::of(fixture.session);
    // The capture copies the real function before the wrapper replaces it; calling source.messages
    // from inside would call the wrapper itself.
    source.messages = [inner = source.messages, &offsets](std::int64_t id, std::uint32_t offset, std::uint32_t limit) {
        offsets.push_back(offset);
        EXPECT_EQ(limit, 200u);
        return inner(id, offset, limit);
    };
    ThreadModel thread(source, conversation, pools);
    auto* list = thread.messages();
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);

    // With 450 messages the pages hold 200, 200 and 50.
    for (int expected : {200, 400, 450}) {
        thread.loadMore();
        EXPECT_TRUE(thread.isLoading());
        // A second read started here would show up below as a repeated offset.
        thread.loadMore();  // while a page is read: nothing
        waitIdle(thread);
        EXPECT_EQ(thread.loadedCount(), expected);
    }
    thread.loadMore();  // everything is loaded
    // loadMore() sets the loading state before it returns, so no wait is needed to see that
    // nothing was started.
    EXPECT_FALSE(thread.isLoading());
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 200, 400}));
    EXPECT_FALSE(thread.hasEarlier());

    // Rows run from the oldest to the newest, so the text's number equals the row only if no page
    // overlaps another, leaves a gap or lands in the wrong place.
    for (int row = 0; row < 450; ++row)
        ASSERT_EQ(role(*list, row, Role::TextRole), QStringLiteral("message %1").arg(row)) << row;
    // Each page went in at the top as new rows; nothing was reset.
    ASSERT_EQ(inserted.size(), 3);
    // The arguments of rowsInserted are the parent, the first row and the last row. A full page
    // covers 0 to 199 and the last page of 50 covers 0 to 49.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 199);
    EXPECT_EQ(inserted[2][2].toInt(), 49);
    EXPECT_EQ(reset.size(), 0);
}

// The source returns an empty page each time, so the loaded count stays 0 and the check against
// messageCount does not stop the second loadMore().
TEST(ThreadModel, AnEmptyThreadAlwaysReadsAndAFailureKeepsTheRows) {
    WorkerPools pools;
    Conversation empty;
    empty.id = 999'999;
    int reads = 0;
    ThreadSource source;
    source.messages = [&reads](std::int64_t, std::uint32_t, std::uint32_t) {
        ++reads;
        return std::vector<Message>{};
    };
    ThreadModel thread(source, empty, pools);
    thread.loadMore();
    waitIdle(thread);
    thread.loadMore();
    waitIdle(thread);
    // Both calls reached the source: an empty page ends the loading state like a full one, but
    // leaves the thread open to another read.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(thread.loadedCount(), 0);
}

// The three reads succeed, fail and succeed in turn. The failed one leaves the loaded count at
// 200, so the third asks for offset 200 again.
TEST(ThreadModel, APageThatLoadsClearsTheTextOfAnEarlierFailure) {
    WorkerPools pools;
    auto& fixture = ThreadFixture::get();
    auto source = ThreadSource::of(fixture.session);
    std::atomic<int> calls = 0;
    source.messages = [inner = source.messages, &calls](std::int64_t id, std::uint32_t offset, std::uint32_t limit) {
        // Only the second call throws. The counter is atomic because the source runs on pool
        // threads while the test owns the variable.
        if (++calls == 2)
            throw core_client::CoreError(core_client::CoreError::Case::Other, "the disk went away");
        return inner(id, offset, limit);
    };
    ThreadModel thread(source, fixture.conversation("+15550001"), pools);
    QSignalSpy errors(&thread, &ThreadModel::errorChanged);
    thread.loadMore();
    waitIdle(thread);
    thread.loadMore();
    waitIdle(thread);
    EXPECT_TRUE(thread.hasError());
    // The text given to this kind of core error reaches the reader unchanged.
    EXPECT_EQ(thread.error(), QStringLiteral("the disk went away"));
    EXPECT_EQ(thread.loadedCount(), 200);

    thread.loadMore();  // the same page again
    waitIdle(thread);
    EXPECT_EQ(thread.loadedCount(), 400);
    EXPECT_FALSE(thread.hasError());
    // One signal when the text is set and one when it is cleared. The first page also clears the
    // error, but it was already absent, and setError() emits nothing for an equal value.
    EXPECT_EQ(errors.size(), 2);
}

TEST(ThreadModel, OnlyAnEarlierPageThePagerAskedForBringsTheFormerOldestMessageToTheTop) {
    WorkerPools pools;
    auto& fixture = ThreadFixture::get();
    auto source = ThreadSource::of(fixture.session);
    std::atomic<bool> failNext = false;
    source.messages = [inner = source.messages, &failNext](std::int64_t id, std::uint32_t offset, std::uint32_t limit) {
        // The exchange disarms the switch while reading it, so setting failNext once fails exactly
        // one read and the next goes through.
        if (failNext.exchange(false))
            throw core_client::CoreError(core_client::CoreError::Case::Other, "the disk went away");
        return inner(id, offset, limit);
    };
    ThreadModel thread(source, fixture.conversation("+15550001"), pools);
    QSignalSpy kept(&thread, &ThreadModel::earlierPageArrived);

    // The first page: nothing was shown before it to keep.
    thread.loadEarlier();
    waitIdle(thread);
    EXPECT_EQ(thread.loadedCount(), 200);
    // The flag is set only if messages were loaded before the call, and here there were none.
    EXPECT_TRUE(kept.isEmpty());

    // A failed read keeps nothing, nor does the plain read after it.
    failNext = true;
    // With 200 messages loaded this call does set the flag; applyPage() takes it back on the error
    // path before returning.
    thread.loadEarlier();
    waitIdle(thread);
    EXPECT_TRUE(thread.hasError());
    thread.loadMore();
    waitIdle(thread);
    EXPECT_EQ(thread.loadedCount(), 400);
    // A flag left over from the failed read would have made this plain page emit the signal.
    EXPECT_TRUE(kept.isEmpty());

    // The pager's read: the message that was the oldest, now below the page.
    thread.loadEarlier();
    // The second call finds the page still being read and sets the same flag again, so one page
    // gives one signal.
    thread.loadEarlier();  // while a page is read: nothing more
    waitIdle(thread);
    EXPECT_EQ(thread.loadedCount(), 450);
    ASSERT_EQ(kept.size(), 1);
    // The last page holds 450 - 400 = 50 messages, which moves the former oldest from index 0 to
    // 50. The signal carries a row of rows(), where a long message can take several, hence the
    // conversion.
    EXPECT_EQ(kept[0][0].toInt(), thread.rows()->rowOfMessage(50));
    // Going back from the row to its message must end at the same guid.
    EXPECT_EQ(thread.messages()->at(thread.rows()->messageOf(kept[0][0].toInt())).guid,
              thread.messages()->at(50).guid);

    // Everything is loaded: nothing is read or kept.
    thread.loadEarlier();
    EXPECT_FALSE(thread.isLoading());
    // Leaves time for a wrongly started read to deliver its page before the count is checked
    // again.
    QTest::qWait(20);
    EXPECT_EQ(kept.size(), 1);
}

TEST(ThreadModel, AReplyFindsItsMessageOnceThePageHoldingItArrives) {
    WorkerPools pools;
    auto& fixture = ThreadFixture::get();
    ThreadModel thread(fixture.session, fixture.conversation("+15550001"), pools);
    auto* list = thread.messages();
    thread.loadMore();
    waitIdle(thread);
    // The reply is the newest message and quotes the oldest, t-0, which comes with the third page.
    // Until then the row counts as a reply but not as resolved.
    const int newest = list->count() - 1;
    EXPECT_TRUE(flag(*list, newest, Role::HasReplyRole));
    EXPECT_FALSE(flag(*list, newest, Role::ReplyResolvedRole));
    EXPECT_EQ(role(*list, newest, Role::ReplyAuthorRole), QStringLiteral("Reply"));
    EXPECT_EQ(role(*list, newest, Role::ReplyTextRole), QStringLiteral("An earlier message"));
    EXPECT_EQ(thread.message("t-0"), nullptr);

    // Created after the first page, so it records only what the two later pages cause.
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    thread.loadMore();
    waitIdle(thread);
    thread.loadMore();
    waitIdle(thread);
    ASSERT_NE(thread.message("t-0"), nullptr);
    // The same message as before at a new row: it was at 199 and two prepended pages have moved it
    // to 449.
    const int replyRow = list->count() - 1;
    EXPECT_TRUE(flag(*list, replyRow, Role::ReplyResolvedRole));
    EXPECT_EQ(role(*list, replyRow, Role::ReplyTextRole), QStringLiteral("message 0"));
    EXPECT_EQ(role(*list, replyRow, Role::ReplyAuthorRole), QStringLiteral("Replying to Ann Archer"));
    // The arguments of dataChanged are the first index, the last index and the changed roles. A
    // recorded index keeps the row it had when the signal was sent, so only a signal sent with the
    // reply at its final row matches.
    const bool told = std::ranges::any_of(changed, [&](const QList<QVariant>& args) {
        return args[0].toModelIndex().row() == replyRow &&
               args[2].value<QList<int>>().contains(Role::ReplyResolvedRole);
    });
    EXPECT_TRUE(told) << "the reply's row was not told that its quote changed";
}

// Messages for the grouping table, dated in the calendar's zone.
Message at(std::int64_t id, std::optional<std::int64_t> ms, bool fromMe, std::optional<std::string> handle,
           bool system = false) {
    Message message;
    message.id = id;
    message.guid = "g" + std::to_string(id);
    message.dateMs = ms;
    message.isFromMe = fromMe;
    if (handle) message.sender = core_client::Participant{*handle, std::string("Same Name")};
    message.text = "text " + std::to_string(id);
    message.isSystem = system;
    return message;
}

// Puts each reason for ending a run next to a case that just misses it. All messages go in as one
// page, and each row's flags are compared with a table.
TEST(ThreadModel, RunsAndDayHeadersFollowSenderTimeAndDay) {
    // 2025-03-04 23:59:55 in New York is 2025-03-05 04:59:55 UTC.
    const std::int64_t beforeMidnight = 1'741'150'795'000;
    // Twelve hours earlier is 11:59:55 on the same New York day, so these rows share a date with
    // the row before midnight.
    const std::int64_t noon = beforeMidnight - 12 * 3'600'000;
    // Row 1 comes 299,999 ms after row 0 and joins its run; row 2 comes exactly 300,000 ms after
    // row 1 and starts a new one. Row 3 follows 1 ms later, so only its handle separates it. The
    // system event and the undated row each stand alone, which makes the row after them start
    // again.
    const std::vector<Message> page = {
        at(1, noon, false, "+1"),                              // 0
        at(2, noon + 299'999, false, "+1"),                    // 1 same run
        at(3, noon + 299'999 + 300'000, false, "+1"),          // 2 a gap of five minutes
        at(4, noon + 600'000, false, "+2"),                    // 3 another handle, same name
        at(5, noon + 600'001, true, std::nullopt),             // 4 own
        at(6, noon + 600'002, true, std::nullopt),             // 5 own again: same run
        at(7, noon + 600'003, true, std::nullopt, true),       // 6 a system event
        at(8, noon + 600'004, true, std::nullopt),             // 7
        at(9, std::nullopt, true, std::nullopt),               // 8 undated
        at(10, beforeMidnight, true, std::nullopt),            // 9
        at(11, beforeMidnight + 10'000, true, std::nullopt),   // 10 after midnight
    };
    struct Row {
        bool dayHeader, starts, ends, sender;
    };
    // Row 9 shows a day header although row 0 has the same date, because the row right before it
    // is undated. The sender appears where another person's run starts: on rows 0, 2 and 3, but
    // not on row 1 or on own messages.
    const std::vector<Row> expected = {
        {true, true, false, true},    {false, false, true, false}, {false, true, true, true},
        {false, true, true, true},    {false, true, false, false}, {false, false, true, false},
        {false, true, true, false},   {false, true, true, false},  {false, true, true, false},
        {true, true, true, false},    {true, true, true, false},
    };
    WorkerPools pools;
    Conversation group;
    group.isGroup = true;
    group.messageCount = static_cast<std::int64_t>(page.size());
    ThreadSource source;
    source.messages = [&page](std::int64_t, std::uint32_t, std::uint32_t) { return page; };
    ThreadModel thread(source, group, pools);
    // A fixed locale, zone and moment make days and labels the same on every machine. With the
    // machine's own zone, midnight might not fall between rows 9 and 10.
    thread.setCalendar(std::make_unique<ThreadCalendar>("en_US", "America/New_York", beforeMidnight));
    thread.loadMore();
    waitIdle(thread);
    auto* list = thread.messages();
    ASSERT_EQ(list->count(), static_cast<int>(expected.size()));
    for (int row = 0; row < list->count(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(flag(*list, row, Role::ShowsDayHeaderRole), expected[row].dayHeader);
        EXPECT_EQ(flag(*list, row, Role::StartsRunRole), expected[row].starts);
        EXPECT_EQ(flag(*list, row, Role::EndsRunRole), expected[row].ends);
        EXPECT_EQ(flag(*list, row, Role::ShowSenderRole), expected[row].sender);
    }
    EXPECT_EQ(role(*list, 0, Role::DayLabelRole), QStringLiteral("Tuesday, March 4"));
    EXPECT_EQ(role(*list, 10, Role::DayLabelRole), QStringLiteral("Wednesday, March 5"));
    // The time is 23:59:55: the seconds are dropped, not rounded up to midnight. A narrow no-break
    // space stands before PM.
    EXPECT_EQ(role(*list, 9, Role::TimeTextRole), QStringLiteral("11:59\u202FPM"));
    EXPECT_EQ(role(*list, 8, Role::TimeTextRole), QString());
    // A row that starts a run gets 10 above it, a row that continues one gets 2.
    EXPECT_EQ(list->data(list->index(0), Role::TopSpacingRole).toInt(), 10);
    EXPECT_EQ(list->data(list->index(1), Role::TopSpacingRole).toInt(), 2);
}

// Four messages from one handle, a second apart, form a single run that the page boundary cuts in
// two. The newer half is loaded first, as the real source would do it.
TEST(ThreadModel, APrependedPageTellsOnlyTheOldFirstRowOfItsNewNeighbour) {
    const std::int64_t t = 1'741'100'000'000;
    std::vector<std::vector<Message>> pages = {{at(3, t + 2000, false, "+1"), at(4, t + 3000, false, "+1")},
                                               {at(1, t, false, "+1"), at(2, t + 1000, false, "+1")}};
    WorkerPools pools;
    Conversation group;
    group.isGroup = true;
    group.messageCount = 4;
    std::size_t next = 0;
    ThreadSource source;
    // Pages are handed out by call and the offset is ignored. With a messageCount of 4, a third
    // loadMore() would stop before indexing past the end.
    source.messages = [&](std::int64_t, std::uint32_t, std::uint32_t) { return pages[next++]; };
    ThreadModel thread(source, group, pools);
    auto* list = thread.messages();
    thread.loadMore();
    waitIdle(thread);
    // Message 3 has nothing before it yet, so it opens both the run and the day.
    EXPECT_TRUE(flag(*list, 0, Role::StartsRunRole));
    EXPECT_TRUE(flag(*list, 0, Role::ShowsDayHeaderRole));
    QSignalSpy changed(list, &QAbstractItemModel::dataChanged);
    thread.loadMore();
    waitIdle(thread);
    // Exactly one change, for row 2 alone: message 3 moved there from row 0 and now has message 2
    // before it. Message 4's neighbours are the same, so it needs no signal.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 2);
    // What the row showed as the first one now belongs to message 1 at row 0.
    EXPECT_FALSE(flag(*list, 2, Role::StartsRunRole));
    EXPECT_FALSE(flag(*list, 2, Role::ShowsDayHeaderRole));
    EXPECT_FALSE(flag(*list, 2, Role::ShowSenderRole));
    // The run goes on from the new page into the old one, so message 2 does not close it.
    EXPECT_FALSE(flag(*list, 1, Role::EndsRunRole));
}

TEST(ThreadModel, MessageByGuidGivesTheFirstLoadedOne) {
    const std::int64_t t = 1'741'100'000'000;
    auto first = at(1, t, false, "+1");
    auto second = at(2, t + 1, false, "+1");
    // Both messages now carry g1, while their ids still tell which one was found.
    second.guid = first.guid;
    WorkerPools pools;
    Conversation one;
    one.messageCount = 2;
    ThreadSource source;
    source.messages = [&](std::int64_t, std::uint32_t, std::uint32_t) { return std::vector<Message>{first, second}; };
    ThreadModel thread(source, one, pools);
    // Already known before a page is read, since the total comes from the conversation's record
    // and not from the loaded messages.
    EXPECT_EQ(thread.messageTotal(), "2 messages");
    thread.loadMore();
    waitIdle(thread);
    ASSERT_NE(thread.message(first.guid), nullptr);
    // Id 1 is the older of the two; a lookup in which a later duplicate replaced the earlier entry
    // would give 2.
    EXPECT_EQ(thread.message(first.guid)->id, 1);
    EXPECT_EQ(thread.message("elsewhere"), nullptr);
}

// Dan's conversation holds one attachment of each kind.
class ThreadAttachments : public ::testing::Test {
protected:
    // Wraps the source to count probes and loads the first page, so each test starts with the
    // messages and their attachments in place.
    void SetUp() override {
        auto& fixture = ThreadFixture::get();
        source = ThreadSource::of(fixture.session);
        source.attachmentAvailable = [inner = source.attachmentAvailable, this](std::int64_t id) {
            // Runs on a pool thread while the test reads the counter, hence the atomic.
            ++probes;
            return inner(id);
        };
        thread = std::make_unique<ThreadModel>(source, fixture.conversation("+15550004"), pools);
        thread->setPlatform(&platform);
        thread->loadMore();
        waitIdle(*thread);
    }
    // Looks through the loaded rows and asks the model for the item, so the same name gives the
    // same object each time. A name that is not found marks the test as failed but does not stop
    // it; the caller gets null.
    AttachmentItem* item(const QString& name) {
        for (int row = 0; row < thread->loadedCount(); ++row)
            for (const auto& attachment : thread->messages()->at(row).attachments)
                if (attachment.filename && QString::fromStdString(*attachment.filename) == name)
                    return thread->attachmentItem(attachment);
        ADD_FAILURE() << "no attachment " << name.toStdString();
        return nullptr;
    }
    // Clicks the chip and gives what the desktop was asked to do: the
    // file opened in its application, or shown in its folder.
    std::optional<QString> opened(AttachmentItem* attachment) {
        // Emptied before the click, so that the count below covers this click alone.
        platform.clear();
        QSignalSpy calls(&platform, &FakePlatformServices::callsChanged);
        attachment->activate();
        // A first click must wait until the file is resolved. A later one can reach the platform
        // inside activate(), before wait() starts to listen, so the spy is checked first.
        if (calls.isEmpty() && !calls.wait(20000)) return std::nullopt;
        // Gives a second, unwanted request time to arrive and be counted.
        QTest::qWait(20);
        if (platform.calls().size() != 1) ADD_FAILURE() << "asked " << platform.calls().size() << " times";
        return platform.calls().value(0);
    }

    FakePlatformServices platform;
    WorkerPools pools;
    ThreadSource source;
    std::atomic<int> probes = 0;
    // Declared last and so destroyed first: the model refers to the pools and the platform above,
    // which must still exist while it goes.
    std::unique_ptr<ThreadModel> thread;
};

// Covers three cases: a file the backup lacks, a file it holds, and a picture it lacks. The probe
// counter shows which of them put a question to the backup.
TEST_F(ThreadAttachments, AFileNotInTheBackupIsMissingWithoutASecondProbe) {
    auto* clip = item(QStringLiteral("clip.MOV"));
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->isImage());
    clip->appear();
    QTRY_VERIFY_WITH_TIMEOUT(clip->isMissing(), 20000);
    EXPECT_EQ(clip->missing(), QStringLiteral("Not in this backup \u2014 likely stored only in iCloud"));
    // Its view scrolled away and came back: the same state, no new probe.
    EXPECT_EQ(item(QStringLiteral("clip.MOV")), clip);
    clip->appear();
    QTest::qWait(50);
    // Still one after the second appear(): the answer is kept in the item, and the model returned
    // the same item.
    EXPECT_EQ(probes.load(), 1);

    auto* note = item(QStringLiteral("notes"));
    note->appear();
    QTRY_COMPARE_WITH_TIMEOUT(probes.load(), 2, 20000);
    // The counter rises before the answer is delivered, so a count of 2 does not yet mean that the
    // item knows it.
    QTest::qWait(50);
    EXPECT_FALSE(note->isMissing());

    auto* gone = item(QStringLiteral("gone.jpg"));
    gone->appear();  // a picture resolves its file instead of probing
    QTRY_VERIFY_WITH_TIMEOUT(gone->isMissing(), 20000);
    EXPECT_EQ(probes.load(), 2);
    EXPECT_FALSE(gone->hasPicture());
}

TEST_F(ThreadAttachments, PicturesAreDecodedBoundedAndUpright) {
    // Fixes the side, which otherwise depends on the pixel ratio of the screen the test runs on.
    thread->setPictureSide(680);
    auto* photo = item(QStringLiteral("photo.jpg"));
    photo->appear();
    QTRY_VERIFY_WITH_TIMEOUT(photo->hasPicture(), 20000);
    // The longer side is cut to 680 and the other follows the picture's 4 to 3 shape: 680 * 3 / 4
    // = 510.
    EXPECT_EQ(photo->pictureSize(), QSize(680, 510));

    // Stored 64 wide and 96 high, to be turned a quarter clockwise.
    auto* heic = item(QStringLiteral("IMG_0002.HEIC"));
    heic->appear();
    QTRY_VERIFY_WITH_TIMEOUT(heic->hasPicture(), 20000);
    // The quarter turn swaps the sides. Both are below 680 and stay as they are, so a small
    // picture is not enlarged.
    EXPECT_EQ(heic->pictureSize(), QSize(96, 64));

    // The bomb's file resolves but gives no picture: it stays a chip.
    auto* bomb = item(QStringLiteral("bomb.png"));
    QElapsedTimer clock;
    clock.start();
    bomb->appear();
    // A url shows that the file was resolved; the wait after it gives a picture time to arrive if
    // one were going to.
    QTRY_VERIFY_WITH_TIMEOUT(!bomb->url().isEmpty(), 20000);
    QTest::qWait(200);
    EXPECT_FALSE(bomb->hasPicture());
    EXPECT_FALSE(bomb->isMissing());
    // The time covers resolving, the attempt to decode and the 200 ms wait, so giving up on the
    // picture has to be quick.
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(ThreadAttachments, OnlyViewerDocumentsOpenAnythingElseIsShownInItsFolder) {
    // True means that the file opens in its application, false that it is shown in its folder.
    const std::vector<std::pair<QString, bool>> table = {
        {QStringLiteral("report.pdf"), true},   {QStringLiteral("card.vcf"), true},
        {QStringLiteral("photo.jpg"), true},    {QStringLiteral("notes"), true},
        {QStringLiteral("archive.zip"), true},  {QStringLiteral("setup.sh"), false},
        {QStringLiteral("invoice.pdf"), false},  // a program named like a PDF
    };
    for (const auto& [name, inViewer] : table) {
        SCOPED_TRACE(name.toStdString());
        auto* attachment = item(name);
        auto request = opened(attachment);
        ASSERT_TRUE(request);
        // The fake platform records the call's name and the path, so the prefix tells which of the
        // two was asked for and the slash that the path is absolute.
        EXPECT_TRUE(request->startsWith(inViewer ? "openFile:/" : "reveal:/")) << request->toStdString();
        EXPECT_TRUE(request->endsWith(name)) << request->toStdString();
        // Resolved once: the next click asks the desktop at once, the same way.
        EXPECT_EQ(opened(attachment), request);
        // A double click on a picture's preview opens it the same way.
        if (!attachment->isImage()) continue;
        platform.clear();
        attachment->openPreview();
        // Compared without waiting: the file is resolved by now, so the request is made inside
        // openPreview(). The list must hold that one request and nothing else.
        EXPECT_EQ(platform.calls(), QStringList{*request});
    }

    // A file the backup does not hold opens nothing.
    auto* clip = item(QStringLiteral("clip.MOV"));
    platform.clear();
    // Clicked once before the file is known to be missing and once after, since either click could
    // wrongly reach the desktop.
    clip->activate();
    QTRY_VERIFY_WITH_TIMEOUT(clip->isMissing(), 20000);
    clip->activate();
    QTest::qWait(50);
    EXPECT_TRUE(platform.calls().isEmpty());
}

TEST(ThreadTexts, ChipsSizesAndTypes) {
    struct Case {
        std::optional<std::string> filename;
        qint64 bytes;
        QString sizeLine, symbol, tint;
    };
    // Sizes count in thousands: 12,345 bytes give 12 KB without decimals, 1,234,567 give 1.2 MB,
    // and 999,999 round up to 1 MB instead of 1000 KB. Megabytes have at most one decimal here and
    // gigabytes two. The dot in folder.d belongs to the folder, so notes has no extension and is
    // called File.
    const std::vector<Case> table = {
        {"report.PDF", 1'234'567, "1.2 MB \u00B7 PDF", "doc.richtext.fill", "red"},
        {"card.vcf", 532, "532 bytes \u00B7 VCF", "person.crop.square.fill", "graphite"},
        {"clip.MOV", 12'345, "12 KB \u00B7 MOV", "film.fill", "purple"},
        {"memo.amr", 1, "1 byte \u00B7 AMR", "waveform", "pink"},
        {"archive.zip", 0, "Zero KB \u00B7 ZIP", "doc.zipper", "blue"},
        {"photo.heic", 3'450'000'000, "3.45 GB \u00B7 HEIC", "doc.fill", "blue"},
        {"folder.d/notes", 999'999, "1 MB \u00B7 File", "doc.fill", "blue"},
        {std::nullopt, 2'000'000, "2 MB \u00B7 File", "doc.fill", "blue"},
    };
    WorkerPools pools;
    // The source's functions are empty and would throw if called; the texts checked here come from
    // the attachment's record alone.
    ThreadModel thread(ThreadSource{}, Conversation{}, pools);
    std::int64_t id = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.sizeLine.toStdString());
        // Each row needs a fresh id: attachmentItem() returns the existing item for a known one,
        // and every later row would then check the first row's chip.
        auto* chip = thread.attachmentItem({++id, row.filename, std::nullopt, row.bytes});
        EXPECT_EQ(chip->sizeLine(), row.sizeLine);
        EXPECT_EQ(chip->symbol(), row.symbol);
        EXPECT_EQ(chip->tint(), row.tint);
        EXPECT_EQ(chip->name(), row.filename ? QString::fromStdString(*row.filename) : QStringLiteral("Attachment"));
    }
    EXPECT_TRUE(thread.attachmentItem({++id, "a.png", "image/png", 1})->isImage());
    // The type is compared with its case, and the .png in the name does not make up for a type
    // that is absent or written differently.
    EXPECT_FALSE(thread.attachmentItem({++id, "a.png", "IMAGE/PNG", 1})->isImage());
    EXPECT_FALSE(thread.attachmentItem({++id, "a.png", std::nullopt, 1})->isImage());
}

TEST(ThreadTexts, SubtitleDetailReplyAuthorAndTooltip) {
    Conversation one{.id = 1, .identifier = "+15550001", .title = "Ann", .service = "iMessage",
                     .participants = {{"+15550001", "Ann Archer"}}};
    EXPECT_EQ(threadSubtitle(one), QStringLiteral("+15550001 \u00B7 iMessage"));
    EXPECT_EQ(threadDetail(one), QStringLiteral("+15550001"));
    // A title equal to the identifier means there is no name to tell apart, so the subtitle drops
    // the identifier and keeps the service.
    one.title = one.identifier;
    EXPECT_EQ(threadSubtitle(one), QStringLiteral("iMessage"));
    one.participants.clear();
    // Without participants the detail falls back on the conversation's identifier.
    EXPECT_EQ(threadDetail(one), QStringLiteral("+15550001"));
    // A participant without a name is listed by handle, in the order given.
    Conversation group{.isGroup = true, .participants = {{"+1", "Ann"}, {"bob@example.com", std::nullopt}}};
    EXPECT_EQ(threadSubtitle(group), QStringLiteral("Ann, bob@example.com"));
    EXPECT_EQ(threadDetail(group), QStringLiteral("Ann, bob@example.com"));

    Message target;
    // The cases go from least to most known: no message, a message without a sender, a sender with
    // only a handle. Being one's own message wins over the sender, which is still set in the last
    // check.
    EXPECT_EQ(replyAuthor(nullptr), QStringLiteral("Reply"));
    EXPECT_EQ(replyAuthor(&target), QStringLiteral("Replying to message"));
    target.sender = core_client::Participant{"+1", std::nullopt};
    EXPECT_EQ(replyAuthor(&target), QStringLiteral("Replying to +1"));
    target.isFromMe = true;
    EXPECT_EQ(replyAuthor(&target), QStringLiteral("Replying to you"));

    ThreadCalendar calendar("en_US", "UTC", 1'741'100'000'000);
    Message message;
    // Without dates or a service there are no lines at all, not lines with empty values.
    EXPECT_EQ(messageDetails(message, calendar), QString());
    message.dateMs = 1'741'100'400'000;  // 2025-03-04 15:00:00 UTC
    // One minute after the sent time, so the two lines differ only in 3:00:00 and 3:01:00.
    message.readMs = 1'741'100'460'000;
    message.service = "SMS";
    EXPECT_EQ(messageDetails(message, calendar),
              QStringLiteral("Sent: March 4, 2025 at 3:00:00\u202FPM\nRead: March 4, 2025 at 3:01:00\u202FPM\nService: SMS"));
    // A day outside the calendar's own year carries the year; the 2025 labels in the grouping test
    // do not.
    EXPECT_EQ(calendar.dayLabel(1'709'510'400'000), QStringLiteral("Monday, March 4, 2024"));

    using enum BubbleStyle::Style;
    // Direction is decided first: an incoming SMS is still Incoming. For own messages only the
    // exact words SMS and RCS give Sms; lower case, another service or none gives IMessage.
    const std::vector<std::tuple<bool, std::optional<std::string>, BubbleStyle::Style>> bubbles = {
        {true, "SMS", Sms},           {true, "RCS", Sms},      {true, "sms", IMessage},
        {true, std::nullopt, IMessage}, {false, "SMS", Incoming}, {true, "iMessage", IMessage}};
    for (const auto& [fromMe, service, style] : bubbles) {
        message.isFromMe = fromMe;
        message.service = service;
        EXPECT_EQ(bubbleStyle(message), style);
    }

    // The service chip: the backup's own word, "Messages" when it has none.
    const std::vector<std::tuple<std::string, QString, QString>> chips = {
        {"iMessage", "iMessage", "message.fill"},
        {"SMS", "SMS", "bubble.left.fill"},
        {"", "Messages", "bubble.left.fill"},
        {"imessage", "imessage", "bubble.left.fill"}};
    // The label repeats the service word as it is, while the symbol needs an exact match: imessage
    // keeps its spelling but gets the general bubble.
    for (const auto& [service, label, symbol] : chips) {
        EXPECT_EQ(serviceLabel(service), label);
        EXPECT_EQ(serviceSymbol(service), symbol);
    }
}

}  // namespace
}  // namespace qv
