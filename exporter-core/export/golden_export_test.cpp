// Whole exports of two plain-text conversations compared with the digests
// of the files that the export wrote for them when the document was still
// laid out whole in memory, before pages were rendered one at a time. The
// same input and creation time must keep giving the same bytes.
//
// The digests hold for the fonts and library versions that scripts/
// install-deps installs. The report names the backup folder, which is a new
// temporary folder on every run; that one value is replaced before hashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "base/sha256.h"
#include "export/export_job.h"
#include "export/test_job.h"
#include "fixtures/conversation_fixture.h"
#include "store/session.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;

struct Digests {
    std::string pdf;
    std::string csv;
    std::string report;
    std::uint32_t pages = 0;
};

std::string digest_of(std::string_view bytes) {
    return to_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

std::string replaced(std::string text, const std::string& from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Exports the conversation at a fixed creation time (2025-03-04 15:07:09
// EST) and hashes what was written.
Digests export_digests(fixtures::PlainConversation kind, const std::function<void(ExportOptions&)>& choose) {
    testing::JobFixture run;
    const fixtures::SampleConversation source = fixtures::write_plain_conversation(run.dir / "source", kind);
    auto session = Session::open(source.backup, std::nullopt, run.dir / "work");
    if (!session)
        throw std::runtime_error(session.error().display());
    auto conversations = (*session)->conversations();
    if (!conversations)
        throw std::runtime_error(conversations.error().display());
    auto found = std::find_if(conversations->begin(), conversations->end(),
                              [&](const messages::Conversation& c) { return c.id == source.chat; });
    if (found == conversations->end())
        throw std::runtime_error("no conversation");

    run.session = session->get();
    run.conversation = *found;
    run.options.conversation_id = source.chat;
    run.options.time_zone = run.zone_name;
    choose(run.options);
    run.folder = run.dir / "out";
    fs::create_directories(run.folder);
    auto summary = run.job().run();
    if (!summary)
        throw std::runtime_error(summary.error().display());

    const std::string report = testing::read_file(run.folder / "Export Report.txt");
    return {digest_of(testing::read_file(run.folder / "Messages.pdf")),
            digest_of(testing::read_file(run.folder / "Messages.csv")),
            digest_of(replaced(report, source.backup.string(), "<backup>")), summary->pages};
}

TEST(GoldenExport, OneToOneConversationKeepsItsBytes) {
    const Digests digests = export_digests(fixtures::PlainConversation::One, [](ExportOptions& options) {
        options.numbering = Numbering::bates("QV", 1, 6);
    });
    EXPECT_EQ(digests.pages, 19u);
    EXPECT_EQ(digests.pdf, "fc10c5d1f64550c122ec02ef5b611e78b13f79cf40bf830a8426c51d12e37bd8");
    EXPECT_EQ(digests.csv, "e17cbc12158d5481cd9fd8648c58aa2896d4a8f4b829e50646223a1ccd07a49e");
    EXPECT_EQ(digests.report, "2d48f82aab3604998662414c2ffd90066d8e5298281df5e6cbd3e08bd7f6eb66");
}

TEST(GoldenExport, GroupExhibitOnA4KeepsItsBytes) {
    const Digests digests = export_digests(fixtures::PlainConversation::Group, [](ExportOptions& options) {
        options.page_size = PageSize::A4;
        options.numbering = Numbering::pages(3);
        options.exhibit = ExhibitLabel{"B-7", "Jordan Lee"};
        options.matter = "Lee v. Harbor Works";
        options.prepared_by = "R. Diaz, paralegal";
        options.from_ms = 1741100400000 + 3 * 60'000;
        options.to_ms = 1741100400000 + 10 * 86'400'000;
    });
    EXPECT_EQ(digests.pages, 11u);
    EXPECT_EQ(digests.pdf, "18fcf02043f157c509198c7109204dfd28c655b9d403a3c01dc917e2436a9d1f");
    EXPECT_EQ(digests.csv, "487c26f190cc287fda6d2713768bb1354973be7d03bbb2272c50317a820c2e14");
    EXPECT_EQ(digests.report, "821263a09631db4fbbb3875dd174279bfb7bb1ee535e5911703c99ce5fef0292");
}

}  // namespace
}  // namespace export_
