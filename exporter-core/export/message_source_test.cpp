/*
 * Checks that a conversation read part by part gives the same messages, CSV file and laid-out rows
 * as the same conversation read in one go. One large sample backup is written for the whole suite.
 * Before each test a session is opened on it and the conversation is taken twice: as one vector,
 * which serves as the expected result, and as a source that hands out ranges. The tests feed both
 * to the same kind of work and compare the outcomes, so an index into the vector and a position in
 * the source must mean the same message.
 */
#include "export/message_source.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixed_fonts.h"
#include "export/pdf/typesetter.h"
#include "fixtures/export_job.h"
#include "fixtures/messages_in_memory.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace export_ {
namespace {

using testing::JobFixture;
using testing::read_file;

// A conversation longer than two of the session reader's parts: replies,
// reactions, pictures and days that run across the parts' and the layout
// batches' boundaries.
class LongConversation : public ::testing::Test {
protected:
    // Two full parts and 150 messages of a third, so one range can start in the first part, span
    // the second and end in the last.
    static constexpr std::size_t kMessages = 2 * MessagesInSession::kChunkMessages + 150;

    // Runs once, before the suite's first test. The conversation is written into the temporary
    // folder, so the folder has to be made first.
    static void SetUpTestSuite() {
        dir_ = new fixtures::TempDir("qv-message-source");
        conversation_ = new fixtures::SampleConversation(
            fixtures::write_large_conversation(*dir_ / "source", {.messages = kMessages, .pictures = 40}));
    }
    // Reverse order of creation: the folder is still there while the conversation written into it
    // is destroyed.
    static void TearDownTestSuite() {
        delete conversation_;
        delete dir_;
    }

    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use session, whole
    // and parts without checking them again.
    void SetUp() override {
        auto opened = Session::open(conversation_->backup, std::nullopt, *dir_ / "work");
        ASSERT_TRUE(opened) << opened.error();
        session = std::move(*opened);
        auto whole_read = session->messages_in_range(conversation_->chat, std::nullopt, std::nullopt);
        ASSERT_TRUE(whole_read) << whole_read.error();
        whole = std::move(*whole_read);
        // The tests take kMessages as the end of the conversation, so the count must match
        // exactly.
        ASSERT_EQ(whole.size(), kMessages);
        auto source = MessagesInSession::open(*session, conversation_->chat, std::nullopt, std::nullopt);
        ASSERT_TRUE(source) << source.error();
        parts = std::move(*source);
    }

    static fixtures::TempDir* dir_;
    static fixtures::SampleConversation* conversation_;
    // Declared before parts, which is opened on it: members are destroyed in reverse order, so
    // parts goes first.
    std::unique_ptr<Session> session;
    std::vector<messages::Message> whole;
    std::unique_ptr<MessagesInSession> parts;
};
fixtures::TempDir* LongConversation::dir_ = nullptr;
fixtures::SampleConversation* LongConversation::conversation_ = nullptr;

TEST_F(LongConversation, PartsAndQuotedMessagesAreThoseOfTheWholeRead) {
    ASSERT_EQ(parts->size(), whole.size());
    const std::size_t chunk = MessagesInSession::kChunkMessages;
    // Half-open ranges. The third takes the last 100 messages of the first part, all of the second
    // and 10 of the third; {10, 10} and the range that begins at kMessages are empty.
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 1}, {chunk - 1, chunk + 1}, {chunk - 100, 2 * chunk + 10}, {kMessages - 3, kMessages + 50}, {0, kMessages},
        {10, 10}, {kMessages, kMessages + 1},
        {5, 6},  // back to the first part after the later ones were read
    };
    for (auto [begin, end] : cases) {
        auto part = parts->part(begin, end);
        ASSERT_TRUE(part) << part.error();
        const std::size_t last = std::min(end, kMessages);
        // Both ends are held to the list, so [kMessages - 3, kMessages + 50) expects the last 3
        // messages and [kMessages, kMessages + 1) none.
        const std::vector<messages::Message> expected(whole.begin() + static_cast<std::ptrdiff_t>(std::min(begin, last)),
                                                      whole.begin() + static_cast<std::ptrdiff_t>(last));
        EXPECT_EQ(*part, expected) << "[" << begin << ", " << end << ")";
    }

    testing::MessagesInMemory in_memory(whole);
    std::size_t replies = 0;
    for (const messages::Message& message : whole) {
        if (!message.reply_to_guid)
            continue;
        ++replies;
        auto read = parts->last_with_guid(*message.reply_to_guid);
        auto expected = in_memory.last_with_guid(*message.reply_to_guid);
        // First that neither lookup failed, then that both found a message; only after that may
        // the results be dereferenced twice.
        ASSERT_TRUE(read && expected);
        ASSERT_TRUE(*read && *expected) << *message.reply_to_guid;
        EXPECT_EQ((*read)->position, (*expected)->position);
        EXPECT_EQ((*read)->message, (*expected)->message);
    }
    // Without enough replies in the sample the loop above would pass while comparing little or
    // nothing.
    EXPECT_GT(replies, 100u);
    // A guid that no message has is a successful lookup with an empty result, not an error.
    auto unknown = parts->last_with_guid("no such guid");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

TEST_F(LongConversation, TheCsvReadInPartsIsTheCsvOfTheWholeRead) {
    JobFixture fixture;
    fixture.conversation.title = "Long";
    std::vector<Exhibit> exhibits;
    // Exhibits are numbered through the whole conversation in message order; .message counts from
    // 1, so an attachment of whole[0] belongs to message 1.
    for (std::size_t i = 0; i < whole.size(); ++i)
        for (const messages::Attachment& attachment : whole[i].attachments)
            exhibits.push_back({.label = Exhibit::label_for(exhibits.size() + 1),
                                .name = attachment.transfer_name.value_or("?"),
                                .message = i + 1});
    std::vector<std::uint64_t> pages(whole.size());
    // Seven messages to a page, counted from 0: messages 0 to 6 are on page 0, message 7 on page
    // 1.
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i] = i / 7;

    auto collected = Job::collect_attachments(*parts);
    ASSERT_TRUE(collected);
    ASSERT_EQ(collected->size(), exhibits.size());
    // The collected index counts from 0 and the exhibit's message from 1, hence the + 1.
    for (std::size_t k = 0; k < exhibits.size(); ++k)
        EXPECT_EQ((*collected)[k].first + 1, exhibits[k].message);

    ASSERT_TRUE(testing::write_csv(fixture.job(), whole, exhibits, pages));
    // Both writes go to the same Messages.csv, so the first text must be read before the second
    // write replaces it.
    const std::string expected = read_file(fixture.dir / "Messages.csv");
    ASSERT_TRUE(fixture.job().write_csv(*parts, exhibits, pages));
    EXPECT_EQ(read_file(fixture.dir / "Messages.csv"), expected);
}

// The rows of every message, laid out a batch window at a time as the export
// does, against the whole list laid out at once: a day header repeated at a
// window's start, or a reply quoting the wrong message, changes them.
TEST_F(LongConversation, BatchWindowsLayOutTheRowsOfTheWholeList) {
    auto made = pdf::fixed_typesetter();
    ASSERT_TRUE(made) << made.error();
    pdf::Typesetter& typesetter = *made;
    JobFixture fixture;
    fixture.conversation.title = "Long";
    const Job job = fixture.job();
    const SourceEvidence evidence;

    const pdf::Composition expected = testing::compose(job, typesetter, whole, {}, evidence);
    // The expected composition begins with the cover, which the batches lack. Laying out the cover
    // alone tells how many rows to skip.
    pdf::Composition cover = job.start_composition();
    job.compose_cover(typesetter, cover, PeriodSummary::of(*parts).value(), {}, evidence);
    const Job::MessageLookups lookup = Job::lookups(whole.size(), {});

    // A text item holds an index into its own composition's texts. The indexes of a batch and of
    // the whole list differ, so rows are compared by the strings behind them.
    auto texts = [](const pdf::Composition& c, const pdf::Row& row) {
        std::vector<std::string> out;
        for (const pdf::Item& item : row.items)
            if (const auto* text = std::get_if<pdf::Item::Text>(&item))
                out.push_back(c.texts[text->text].source);
        return out;
    };
    std::size_t row = cover.rows.size();
    // The last window may be asked for past the end; window->end() bounds the inner loop, and i
    // stays an index into the whole conversation.
    for (std::size_t begin = 0; begin < whole.size(); begin += 64) {
        auto window = read_window(*parts, begin, begin + 64);
        ASSERT_TRUE(window) << window.error();
        pdf::Composition batch = job.start_composition();
        for (std::size_t i = window->begin; i < window->end(); ++i)
            job.compose_message(typesetter, batch, *window, i, lookup);
        for (const pdf::Row& laid_out : batch.rows) {
            // Fatal, since one row too many would read past the end of expected.rows.
            ASSERT_LT(row, expected.rows.size());
            // The index moves on here, so the failure messages below count rows from 1.
            const pdf::Row& want = expected.rows[row++];
            ASSERT_EQ(laid_out.message, want.message) << "row " << row;
            EXPECT_EQ(laid_out.height, want.height) << "row " << row;
            EXPECT_EQ(texts(batch, laid_out), texts(expected, want)) << "row " << row;
        }
    }
    // Finds rows missing at the end, which the comparisons in the loop cannot notice.
    EXPECT_EQ(row, expected.rows.size());
}

}  // namespace
}  // namespace export_
