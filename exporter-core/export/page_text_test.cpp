// The text of every page of whole exports, pinned: the number of pages, a
// digest of each page's text as pdftotext lays it out (so the lines on each
// page and where they sit), and the page labels. Changing how the document
// is laid out or drawn must leave all of it as it is; only the creation date
// and the document ID may differ between two runs, and the creation time is
// fixed here.
//
// The digests hold for the fonts and library versions that scripts/
// install-deps installs. The conversations of the export benchmark are
// pinned too, as disabled cases: they take minutes in an optimised build
// (run them with --gtest_also_run_disabled_tests --gtest_filter='*Benchmark*').
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "base/sha256.h"
#include "export/export_job.h"
#include "fixtures/export_job.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/pictures.h"
#include "store/session.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;

// The same 1400 by 1050 JPEG for every picture, as the export benchmark's.
class FixedPreviewer : public ImagePreviewer {
public:
    std::optional<std::vector<std::uint8_t>> preview_jpeg(const fs::path&, std::uint32_t) override { return jpeg_; }

private:
    std::vector<std::uint8_t> jpeg_ = fixtures::jpeg_picture(1400, 1050, 90, 140, 200);
};

std::string pdf_text(const fs::path& pdf) {
    std::string out;
    const std::string command = "pdftotext -layout -enc UTF-8 '" + pdf.string() + "' -";
    FILE* pipe = ::popen(command.c_str(), "r");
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

// pdftotext ends every page with a form feed.
std::vector<std::string> pages_of(const std::string& text) {
    std::vector<std::string> pages;
    std::size_t from = 0;
    for (std::size_t feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', from)) {
        pages.push_back(text.substr(from, feed - from));
        from = feed + 1;
    }
    return pages;
}

std::string digest_of(std::string_view bytes) {
    return to_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

struct Source {
    std::function<fixtures::SampleConversation(const fs::path&)> write;
    std::optional<std::string> password;
    bool previewer = false;
};

struct Case {
    std::string name;
    Source source;
    std::function<void(ExportOptions&)> choose;
    std::uint32_t pages;
    // SHA-256 of the digests of the pages' texts, one per line.
    std::string digest;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class PageText : public ::testing::TestWithParam<Case> {};

TEST_P(PageText, EveryPageKeepsItsText) {
    const Case& c = GetParam();
    testing::JobFixture run;
    const fixtures::SampleConversation source = c.source.write(run.dir / "source");
    auto session = Session::open(source.backup, c.source.password, run.dir / "work");
    ASSERT_TRUE(session) << session.error();
    auto conversations = (*session)->conversations();
    ASSERT_TRUE(conversations) << conversations.error();
    auto found = std::find_if(conversations->begin(), conversations->end(),
                              [&](const messages::Conversation& conversation) { return conversation.id == source.chat; });
    ASSERT_NE(found, conversations->end());

    FixedPreviewer previewer;
    run.session = session->get();
    run.conversation = *found;
    run.previewer = c.source.previewer ? &previewer : nullptr;
    ExportOptions& options = run.options;
    options.conversation_id = source.chat;
    options.time_zone = run.zone_name;
    c.choose(options);
    run.folder = run.dir / "out";
    fs::create_directories(run.folder);
    auto summary = run.job().run();
    ASSERT_TRUE(summary) << summary.error();

    const std::vector<std::string> pages = pages_of(pdf_text(run.folder / "Messages.pdf"));
    ASSERT_EQ(pages.size(), summary->pages);
    EXPECT_EQ(summary->pages, c.pages);
    std::string page_digests;
    for (const std::string& page : pages)
        page_digests += digest_of(page) + "\n";
    EXPECT_EQ(digest_of(page_digests), c.digest);

    // Every page carries its own label, the first and last as the summary says.
    if (!options.numbering.is_none()) {
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::string label = options.numbering.label(p).value();
            ASSERT_NE(pages[p].find(label), std::string::npos) << "page " << p << " lacks " << label;
        }
        EXPECT_EQ(summary->number_first, options.numbering.label(0));
        EXPECT_EQ(summary->number_last, options.numbering.label(pages.size() - 1));
    }
}

Source sample() {
    return {[](const fs::path& dir) { return fixtures::write_sample_conversation(dir, "pinned"); }, "pinned", false};
}

Source plain(fixtures::PlainConversation kind) {
    return {[kind](const fs::path& dir) { return fixtures::write_plain_conversation(dir, kind); }, std::nullopt,
            false};
}

Source large(std::size_t messages, std::size_t pictures) {
    return {[=](const fs::path& dir) {
                return fixtures::write_large_conversation(dir, {.messages = messages, .pictures = pictures});
            },
            std::nullopt, true};
}

void bates(ExportOptions& options) { options.numbering = Numbering::bates("QV", 1, 6); }

INSTANTIATE_TEST_SUITE_P(
    FixtureBackups, PageText,
    ::testing::Values(
        Case{"Sample", sample(), bates, 4, "7d3d3c5f6ac6dab9a5252e55101bc8098b7f60f5ea6ca0106b7ae0bd861a3a97"},
        Case{"PlainOne", plain(fixtures::PlainConversation::One), bates, 19,
             "0467b329d01a71bee64326ac350020391e2ea69f622b7ba9b25bc491ebff8652"},
        Case{"PlainGroupExhibitA4", plain(fixtures::PlainConversation::Group),
             [](ExportOptions& options) {
                 options.page_size = PageSize::A4;
                 options.numbering = Numbering::pages(3);
                 options.exhibit = ExhibitLabel{"B-7", "Jordan Lee"};
                 options.matter = "Lee v. Harbor Works";
                 options.prepared_by = "R. Diaz, paralegal";
             },
             11, "e6231f0ff336027891e4ca1df122b181faca00843b95b5a612fa425320e0e488"},
        Case{"Synthetic2000With100Pictures", large(2000, 100), bates, 450,
             "2de3fed7370b249765a682e2b51df891f158bd13d6d04d589dd51f7cd950ce71"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    DISABLED_BenchmarkConversations, PageText,
    ::testing::Values(Case{"Benchmark10000", large(10000, 0), bates, 2079,
                           "71486a759cd075160bd2cd5e60ced69680d9f443ce9bfffb9eda1c574b9f2a1b"},
                      Case{"Benchmark10000With500Pictures", large(10000, 500), bates, 2212,
                           "f6f433cae2ae4ad7dd3497c265f175117481015a1fa76c57c2595ded41448bd3"},
                      Case{"Benchmark100000", large(100000, 0), bates, 20592,
                           "800b618cac12656ffee7d589997df39af164b3d1dfe619b7d4e839dd77be081f"},
                      Case{"Benchmark100000With5000Pictures", large(100000, 5000), bates, 21915,
                           "b06627e4d7cd68d9e1b91307047b397cfa92ac56116a508a44b3b2a2ef705cf7"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace export_
