// Whole exports of two plain-text conversations compared with the digests
// of the files that the export wrote for them when the document was still
// laid out whole in memory, before pages were rendered one at a time, and
// of a conversation in many scripts. The same input and creation time must
// keep giving the same bytes.
//
// The digests hold for the fonts and library versions that scripts/
// install-deps installs, whatever other fonts and font rules a machine has:
// CI runs these tests with other fonts preferred by the user's rules, and
// with only install-deps' fonts present (scripts/fresh-fonts). The report
// names the backup folder, which is a new temporary folder on every run;
// that one value is replaced before hashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "base/sha256.h"
#include "export/export_job.h"
#include "fixtures/export_job.h"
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
    std::optional<std::string> pdf_a_issue;  // none when written as PDF/A-2b
    std::string text;                        // the PDF's text as pdftotext gives it back
};

std::string digest_of(std::string_view bytes) {
    return to_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

std::string replaced(std::string text, const std::string& from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string pdf_text(const fs::path& pdf) {
    std::string out;
    FILE* pipe = ::popen(("pdftotext -enc UTF-8 '" + pdf.string() + "' -").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("pdftotext did not start");
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("pdftotext failed on " + pdf.string());
    return out;
}

using Writer = std::function<fixtures::SampleConversation(const fs::path&)>;

Writer plain(fixtures::PlainConversation kind) {
    return [kind](const fs::path& dir) { return fixtures::write_plain_conversation(dir, kind); };
}

// Exports the conversation at a fixed creation time (2025-03-04 15:07:09
// EST) and hashes what was written.
Digests export_digests(const Writer& write, const std::function<void(ExportOptions&)>& choose) {
    testing::JobFixture run;
    const fixtures::SampleConversation source = write(run.dir / "source");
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
            digest_of(replaced(report, source.backup.string(), "<backup>")), summary->pages, summary->pdf_a_issue,
            pdf_text(run.folder / "Messages.pdf")};
}

// The words of a text (split at spaces and commas), without the punctuation
// around them. pdftotext gives
// a right-to-left run back with its words and punctuation in its own order,
// so texts are compared a word at a time.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    auto punctuation = [](char c) { return c == '.' || c == ':'; };
    auto end_word = [&] {
        while (!word.empty() && punctuation(word.back()))
            word.pop_back();
        const auto first = std::find_if_not(word.begin(), word.end(), punctuation);
        if (first != word.end())
            words.emplace_back(first, word.end());
        word.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '\n' || c == '\f')
            end_word();
        else
            word += c;
    }
    end_word();
    return words;
}

// pdftotext's text without the direction marks it puts around right-to-left runs.
std::string without_direction_marks(std::string text) {
    for (const std::string_view mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.erase(at, mark.size());
    return text;
}

TEST(GoldenExport, OneToOneConversationKeepsItsBytes) {
    const Digests digests = export_digests(plain(fixtures::PlainConversation::One), [](ExportOptions& options) {
        options.numbering = Numbering::bates("QV", 1, 6);
    });
    EXPECT_EQ(digests.pages, 19u);
    EXPECT_EQ(digests.pdf, "fc10c5d1f64550c122ec02ef5b611e78b13f79cf40bf830a8426c51d12e37bd8");
    EXPECT_EQ(digests.csv, "e17cbc12158d5481cd9fd8648c58aa2896d4a8f4b829e50646223a1ccd07a49e");
    EXPECT_EQ(digests.report, "2d48f82aab3604998662414c2ffd90066d8e5298281df5e6cbd3e08bd7f6eb66");
}

TEST(GoldenExport, GroupExhibitOnA4KeepsItsBytes) {
    const Digests digests = export_digests(plain(fixtures::PlainConversation::Group), [](ExportOptions& options) {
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

// Every script drawn with a face that has it, so the file is PDF/A-2b (a
// missing glyph would fail it), and every message's text given back.
TEST(GoldenExport, ConversationInManyScriptsKeepsItsBytes) {
    std::vector<std::string> texts;
    const Digests digests = export_digests(
        [&](const fs::path& dir) {
            fixtures::SampleConversation written = fixtures::write_script_conversation(dir);
            texts = written.all_texts;
            return written;
        },
        [](ExportOptions& options) { options.numbering = Numbering::bates("QV", 1, 6); });
    EXPECT_FALSE(digests.pdf_a_issue) << *digests.pdf_a_issue;
    const std::vector<std::string> given_back = words_of(without_direction_marks(digests.text));
    for (const std::string& text : texts)
        for (const std::string& word : words_of(text))
            EXPECT_NE(std::find(given_back.begin(), given_back.end(), word), given_back.end()) << word;
    EXPECT_EQ(digests.pages, 3u);
    EXPECT_EQ(digests.pdf, "033c11f102bb16104442199c6078719d6bbdd5f26544572ec7d185ee02ab9ccc");
}

}  // namespace
}  // namespace export_
