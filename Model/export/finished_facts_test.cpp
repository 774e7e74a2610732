/*
 * Checks what facts() makes of an export summary. Both tests start from the base that summary()
 * builds and change a few fields of it, so each expected text can be traced to the fields its case
 * sets. Every case runs the real facts() and compares plain values, with a tag or the folder path
 * naming the case that failed.
 */
#include "export/finished_facts.h"

#include <gtest/gtest.h>

namespace qv::finished_facts {
namespace {

// Only the folder and three counts are set here. The exhibit, the numbering, the missing
// attachments and the PDF/A issue keep the defaults of the summary type, which the "plain" case
// relies on.
core_client::ExportSummary summary() {
    core_client::ExportSummary s;
    s.folder = "/tmp/out/Ann Lee 2024-06-01";
    s.pages = 12;
    s.messages = 340;
    s.attachmentsIncluded = 12;
    return s;
}

TEST(FinishedFacts, RowsShowWhatThePackageHasAndNameItsNumbering) {
    auto bates = summary();
    bates.exhibit = "Exhibit A";
    bates.numberFirst = "XY000001";
    bates.numberLast = "XY000012";
    bates.attachmentsMissing = 3;
    auto pages = summary();
    pages.numberFirst = "Page 1";
    pages.numberLast = "Page 12";
    // With a first number but no last one there is no range to write, so the numbering row must
    // stay hidden and both its texts empty.
    auto oneEnd = summary();
    oneEnd.numberFirst = "Page 1";
    auto emptyExhibit = summary();
    emptyExhibit.exhibit = "";
    const struct {
        const char* tag;
        core_client::ExportSummary summary;
        bool exhibitShown;
        QString numberingLabel;
        QString numberingRange;
        QString attachments;
    } cases[] = {
        {"plain", summary(), false, "", "", "12 included"},
        {"bates", bates, true, "Bates range", u"XY000001 \u2013 XY000012"_qs, u"12 included \u00B7 3 not in backup"_qs},
        {"pages", pages, false, "Page numbers", u"Page 1 \u2013 Page 12"_qs, "12 included"},
        {"one end only", oneEnd, false, "", "", "12 included"},
        // An exhibit that was named, even as nothing, has its row.
        {"empty exhibit", emptyExhibit, true, "", "", "12 included"},
    };
    for (const auto& c : cases) {
        const Facts got = facts(c.summary);
        EXPECT_EQ(got.messages, "340") << c.tag;
        EXPECT_EQ(got.pages, "12") << c.tag;
        EXPECT_EQ(got.exhibitShown, c.exhibitShown) << c.tag;
        // An exhibit that was not named and one named as nothing give the same text here, so only
        // exhibitShown tells them apart.
        EXPECT_EQ(got.exhibit, QString::fromStdString(c.summary.exhibit.value_or(""))) << c.tag;
        // The table has no flag for the numbering row: an empty label in a case means that the row
        // is hidden.
        EXPECT_EQ(got.numberingShown, !c.numberingLabel.isEmpty()) << c.tag;
        EXPECT_EQ(got.numberingLabel, c.numberingLabel) << c.tag;
        EXPECT_EQ(got.numberingRange, c.numberingRange) << c.tag;
        EXPECT_EQ(got.attachments, c.attachments) << c.tag;
    }
}

TEST(FinishedFacts, FolderNameAndPdfAIssue) {
    const struct {
        std::string folder;
        QString name;
    } folders[] = {
        {"/tmp/out/Ann Lee 2024-06-01", "Ann Lee 2024-06-01"},
        {"/tmp/out/Ann Lee 2024-06-01//", "Ann Lee 2024-06-01"},
        {"relative", "relative"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : folders) {
        auto s = summary();
        s.folder = c.folder;
        EXPECT_EQ(facts(s).folderName, c.name) << c.folder;
    }
    auto s = summary();
    EXPECT_EQ(facts(s).pdfAIssue, "Standard PDF");
    s.pdfAIssue = "Fonts could not be embedded.";
    EXPECT_EQ(facts(s).pdfAIssue, "Fonts could not be embedded.");
}

}  // namespace
}  // namespace qv::finished_facts
