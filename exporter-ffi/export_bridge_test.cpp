/*
 * Pins down what the export bridge changes and what it leaves alone, for options on the way in and
 * for phases and the summary on the way back. The option tests start from base() and alter only
 * the fields they examine, so a new value there can affect several of them.
 */
#include "export_bridge.h"

#include <gtest/gtest.h>

using namespace ffi;

namespace {

// The end of the period, the exhibit, the matter and the preparer stay unset, which is why the
// first test can expect an absent to_ms.
ExportOptions base() {
    ExportOptions o;
    o.conversationId = 4;
    o.fromMs = 10;
    o.timeZone = "Europe/Berlin";
    o.numbering = Numbering{Numbering::bates{"ABC", 0, 99999}};  // passed on unchecked
    o.pageSize = PageSize::a4;
    o.copyAttachments = false;
    return o;
}

}  // namespace

TEST(ExportOptionsCleaning, FieldsPassUnchecked) {
    const auto out = clean(base());
    EXPECT_EQ(out.conversation_id, 4);
    EXPECT_EQ(out.from_ms, 10);
    EXPECT_EQ(out.to_ms, std::nullopt);
    EXPECT_EQ(out.time_zone, "Europe/Berlin");
    EXPECT_EQ(out.numbering, export_::Numbering::bates("ABC", 0, 99999));
    EXPECT_EQ(out.page_size, export_::PageSize::A4);
    EXPECT_FALSE(out.copy_attachments);
    auto pages = base();
    pages.numbering = Numbering{Numbering::pages{7}};
    pages.pageSize = PageSize::letter;
    // clean takes its options by value, so pages is unchanged by this call and can be cleaned
    // again below.
    EXPECT_EQ(clean(pages).numbering, export_::Numbering::pages(7));
    EXPECT_EQ(clean(pages).page_size, export_::PageSize::Letter);
    pages.numbering = Numbering{Numbering::none{}};
    EXPECT_TRUE(clean(pages).numbering.is_none());
}

TEST(ExportOptionsCleaning, BlankTexts) {
    using O = std::optional<std::string>;
    // The label decides about the whole exhibit, while a blank affidavit name removes only itself.
    // " A " comes through with its spaces.
    const struct {
        std::optional<ExhibitOptions> exhibit;
        std::optional<export_::ExhibitLabel> expected;
    } exhibits[] = {
        {ExhibitOptions{"   ", "Jane Roe"}, std::nullopt},  // a blank label drops the affidavit too
        {ExhibitOptions{" A ", "Jane Roe"}, export_::ExhibitLabel{" A ", "Jane Roe"}},
        {ExhibitOptions{"A", "\t "}, export_::ExhibitLabel{"A", std::nullopt}},
        {ExhibitOptions{"A", std::nullopt}, export_::ExhibitLabel{"A", std::nullopt}},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : exhibits) {
        auto o = base();
        o.exhibit = row.exhibit;
        EXPECT_EQ(clean(o).exhibit, row.expected);
    }
    const struct {
        O in, out;
    } texts[] = {{"", std::nullopt}, {"  ", std::nullopt}, {"Matter ", "Matter "}, {std::nullopt, std::nullopt}};
    // Each text goes into both fields, which must treat it alike; "Matter " keeps its trailing
    // space.
    for (const auto& row : texts) {
        auto o = base();
        o.matter = row.in;
        o.preparedBy = row.in;
        EXPECT_EQ(clean(o).matter, row.out);
        EXPECT_EQ(clean(o).prepared_by, row.out);
    }
}

TEST(ExportBridge, PhasesAndSummary) {
    // The conversion works by number, so checking a second, different phase helps to catch enums
    // that have drifted apart.
    EXPECT_EQ(convert(export_::ExportPhase::Reading), ExportPhase::reading);
    EXPECT_EQ(convert(export_::ExportPhase::Verifying), ExportPhase::verifying);
    export_::ExportSummary s;
    // The hex escape ends before x, which is no hex digit, so the name holds the single invalid
    // byte FF. Both paths must show it as U+FFFD.
    s.folder = "/out/\xFFx";
    s.pdf_path = "/out/\xFFx/Messages.pdf";
    s.pages = 3;
    s.pdf_sha256 = std::string(64, 'a');
    const auto out = convert(s);
    EXPECT_EQ(out.folder, "/out/\xEF\xBF\xBDx");
    EXPECT_EQ(out.pdfPath, "/out/\xEF\xBF\xBDx/Messages.pdf");
    EXPECT_EQ(out.pages, 3u);
    EXPECT_EQ(out.pdfSha256, std::string(64, 'a'));
}
