/*
 * Builds small PDFs in memory, counts their pages through the reader overload and compares the
 * count or the exact error. The first test covers well-formed trees, including empty ones; the
 * second covers each kind of damage the walk reports. The path overload is not exercised here.
 */
#include "export/pdf/page_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/pdf_files.h"

namespace pdf {
namespace {

// Source and reader live only for this call, so `file` may be a temporary. A file the reader
// cannot open comes back as an error, just as a damaged tree does.
Result<std::uint64_t> count(const std::string& file) {
    const MemorySource source({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    const Reader reader = TRY(Reader::open(source));
    return count_pages(reader);
}

// In the nested tree, object 3 is one leaf, object 4 holds leaves 6 and 7, and object 5 is an
// empty node that adds nothing: 3 pages, though the root claims 99.
TEST(PageCount, CountsTheLeavesOfThePageTree) {
    EXPECT_EQ(count(testing::writer_like_pdf()), 1u);
    // Nested nodes; the tree's own /Count is not taken on trust.
    EXPECT_EQ(count(testing::classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 99 >>",
                                          "<< /Type /Page /Parent 2 0 R >>",
                                          "<< /Type /Pages /Kids [6 0 R 7 0 R] /Parent 2 0 R /Count 2 >>",
                                          "<< /Type /Pages /Kids [] /Parent 2 0 R /Count 0 >>",
                                          "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Page /Parent 4 0 R >>"},
                                         "/Root 1 0 R")),
              3u);
    // A root with an empty /Kids is a valid tree of 0 pages, unlike a root with no /Kids, which is
    // an error.
    EXPECT_EQ(count(testing::classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] >>"},
                                         "/Root 1 0 R")),
              0u);
}

TEST(PageCount, DamagedTreesAreFormatErrors) {
    // Object numbers follow list positions, starting at 1. The loop cases are a node that is its
    // own kid, a cycle through two nodes, and one page listed twice. Object 9 does not exist, and
    // the error expected for it is that of a node of the wrong type.
    const struct {
        std::vector<std::string> objects;
        std::string why;
    } cases[] = {
        {{"<< /Type /Catalog >>"}, "PDF: the document has no page tree"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] >>"}, "PDF: the page tree loops"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
          "<< /Type /Pages /Kids [2 0 R] >>"},
         "PDF: the page tree loops"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] >>", "<< /Type /Page >>"},
         "PDF: the page tree loops"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Font >>"},
         "PDF: a page tree node is not a page"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R] >>"},
         "PDF: a page tree node is not a page"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 5 >>"}, "PDF: a page tree node has no kids"},
        {{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages >>"}, "PDF: a page tree node has no kids"},
    };
    for (const auto& c : cases) {
        auto counted = count(testing::classic_pdf(c.objects, "/Root 1 0 R"));
        ASSERT_FALSE(counted) << c.why;
        EXPECT_EQ(counted.error(), error::Error::format(c.why));
    }
    // With no /Root in the trailer, the catalog is not found even though object 1 is one.
    auto no_root = count(testing::classic_pdf({"<< /Type /Catalog >>"}, ""));
    ASSERT_FALSE(no_root);
    EXPECT_EQ(no_root.error(), error::Error::format("PDF: the document has no catalog"));

    // A chain of nodes deeper than any writer makes.
    std::vector<std::string> deep = {"<< /Type /Catalog /Pages 2 0 R >>"};
    // Object n sits at depth n - 2 and points to n + 1, ending at the page, object 200. The walk
    // gives up at object 67, the first at depth 65.
    for (int n = 2; n < 200; ++n) deep.push_back("<< /Type /Pages /Kids [" + std::to_string(n + 1) + " 0 R] >>");
    deep.push_back("<< /Type /Page >>");
    auto nested = count(testing::classic_pdf(deep, "/Root 1 0 R"));
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), error::Error::format("PDF: the page tree is nested too deeply"));
}

}  // namespace
}  // namespace pdf
