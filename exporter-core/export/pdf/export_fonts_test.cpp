/*
 * Checks, against the font packages installed on the machine, which files the export's
 * configuration loads, which face draws a script, and what locate reports when a package or font
 * is missing. The fixture loads the fonts and a typesetter once for its whole suite, and files_of
 * lays out a text and turns its runs into font file names to compare. The locate test does without
 * the fixture: it copies the real package lists, alters one and passes locate a temporary folder
 * of them, while the font paths inside still point at the real files.
 */
#include "export/pdf/export_fonts.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "fixtures/temp_dir.h"

namespace pdf {
namespace {

namespace fs = std::filesystem;

constexpr Ink kDark{24, 24, 27};

// A run without a font gives an empty name.
std::string file_name(const GlyphRun& run) { return run.font ? fs::path(run.font->file()).filename().string() : ""; }

class ExportFontsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto fonts = ExportFonts::locate();
        ASSERT_TRUE(fonts) << fonts.error();
        fonts_ = new ExportFonts(std::move(*fonts));
        auto typesetter = fonts_->typesetter();
        ASSERT_TRUE(typesetter) << typesetter.error();
        typesetter_ = new Typesetter(std::move(*typesetter));
    }
    static void TearDownTestSuite() {
        // When setup stopped early a pointer is still null, and deleting null does nothing.
        delete typesetter_;
        delete fonts_;
        typesetter_ = nullptr;
        fonts_ = nullptr;
    }
    // A fatal assertion in SetUpTestSuite leaves that function with typesetter_ still null; a
    // fatal failure here keeps the test body, which may dereference it, from running.
    void SetUp() override { ASSERT_NE(typesetter_, nullptr) << "the export's fonts could not be loaded (see above)"; }

    // The font files of the text's runs, joined by spaces, each once in a row.
    static std::string files_of(std::string_view text, bool mono = false) {
        const Span span{text, 10.5f, kDark, false, false, mono};
        const Text laid = typesetter_->spans(std::span(&span, 1), 10000);
        std::string files;
        for (const Line& line : laid.layout.lines)
            for (const GlyphRun& run : line.runs) {
                // One missing glyph settles the answer: the names gathered so far are dropped and
                // only the face of its run is reported.
                for (const Glyph& glyph : run.glyphs)
                    if (glyph.missing) return "missing in " + file_name(run);
                const std::string file = file_name(run);
                // Runs from A.ttf, A.ttf, B.ttf and A.ttf give "A.ttf B.ttf A.ttf", so a change of
                // face in mid-text shows up as a further name.
                if (!files.ends_with(file)) files += (files.empty() ? "" : " ") + file;
            }
        return files;
    }

    static ExportFonts* fonts_;
    static Typesetter* typesetter_;
};

ExportFonts* ExportFontsTest::fonts_ = nullptr;
Typesetter* ExportFontsTest::typesetter_ = nullptr;

// The configuration holds the packages' files and no other: another
// package's faces in the same folders (DejaVu's extra styles, Noto's other
// weights) would change what draws a character.
TEST_F(ExportFontsTest, TheConfigurationHoldsThePackagesFilesAlone) {
    auto config = fonts_->config();
    ASSERT_TRUE(config) << config.error();
    const std::set<std::string> listed = [&] {
        std::set<std::string> out;
        for (const fs::path& file : fonts_->files()) out.insert(file.string());
        return out;
    }();
    // A collection such as NotoSansCJK-Regular.ttc is listed once for each face in it, under one
    // path; the set folds these together.
    std::set<std::string> seen;
    FcFontSet* set = FcConfigGetFonts(*config, FcSetApplication);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        ASSERT_EQ(FcPatternGetString(set->fonts[i], FC_FILE, 0, &file), FcResultMatch);
        seen.insert(reinterpret_cast<const char*>(file));
    }
    // The path strings belong to the configuration's patterns, so it is released only after they
    // have been copied into `seen`.
    FcConfigDestroy(*config);
    for (const std::string& file : seen) EXPECT_TRUE(listed.contains(file)) << file << " is not one of the packages'";
    for (const std::string& file : listed) EXPECT_TRUE(seen.contains(file)) << file << " was not loaded";
    // The loops above compare the configuration only with what locate found; these fixed paths
    // also fail if locate itself passed over a needed file.
    for (const char* needed : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                               "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
                               "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"})
        EXPECT_TRUE(seen.contains(needed)) << needed;
}

// Each script is drawn by the face named for it, whatever else the machine
// has (another sans-serif face with Devanagari or Thai would be taken for
// them by the system's rules).
TEST_F(ExportFontsTest, EachScriptIsDrawnByItsFace) {
    struct Case {
        const char* text;
        bool mono;
        const char* files;
    };
    // The Chinese, Japanese and Korean cases expect the same file because one collection holds the
    // regional faces, so they do not tell which of those was chosen.
    const Case cases[] = {
        {"Latin Ελληνικά Кириллица", false, "NotoSans-Regular.ttf"},
        {"مرحبا", false, "NotoSansArabic-Regular.ttf"},
        {"שלום", false, "NotoSansHebrew-Regular.ttf"},
        {"नमस्ते त्र श्र", false, "NotoSansDevanagari-Regular.ttf"},
        {"สวัสดี", false, "NotoSansThai-Regular.ttf"},
        {"你好世界", false, "NotoSansCJK-Regular.ttc"},
        {"こんにちは", false, "NotoSansCJK-Regular.ttc"},
        {"안녕하세요", false, "NotoSansCJK-Regular.ttc"},
        {"👍🏽", false, "NotoColorEmoji.ttf"},
        {"mono 0123", true, "DejaVuSansMono.ttf"},
    };
    for (const Case& c : cases) EXPECT_EQ(files_of(c.text, c.mono), c.files) << c.text;
}

// A character no face has is drawn with the missing-character glyph of the
// first face: the text is laid out, nothing fails.
TEST_F(ExportFontsTest, ACharacterNoFaceHasIsLaidOutAsMissing) {
    // U+F0001 is a private-use code point, to which Unicode assigns no character.
    EXPECT_EQ(files_of("\U000F0001"), "missing in NotoSans-Regular.ttf");
}

// What is wrong is named: the package that is not installed, the font file
// that cannot be read.
TEST(ExportFontsLocate, NamesWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> lists;  // package, its list
        std::string named;
    };
    // locate stops at the first package that fails, so the others keep their real lists and the
    // error can only come from the altered one.
    std::vector<std::pair<std::string, std::string>> whole;
    for (const std::string_view package : kExportFontPackages) {
        std::ifstream in("/var/lib/dpkg/info/" + std::string(package) + ".list");
        whole.emplace_back(package, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The package left out gets no list file at all, which is how locate recognises one that is
    // not installed.
    auto without = [&](std::string_view package) {
        auto lists = whole;
        std::erase_if(lists, [&](const auto& list) { return list.first == package; });
        return lists;
    };
    auto with_list = [&](std::string_view package, std::string list) {
        auto lists = whole;
        for (auto& entry : lists)
            if (entry.first == package) entry.second = std::move(list);
        return lists;
    };
    // In the second case DejaVuSans.ttf exists and passes, so the error must name NotThere.ttf. In
    // the third, neither path lies under the fonts folder, so both lines are skipped and the count
    // of fonts stays at zero.
    const Case cases[] = {
        {"package not installed", without("fonts-noto-cjk"), "package fonts-noto-cjk is not installed"},
        {"font file missing", with_list("fonts-dejavu-core", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
                                                             "/usr/share/fonts/truetype/dejavu/NotThere.ttf\n"),
         "/usr/share/fonts/truetype/dejavu/NotThere.ttf (package fonts-dejavu-core) cannot be read"},
        {"no font file", with_list("fonts-noto-color-emoji", "/.\n/usr/share/doc/fonts-noto-color-emoji\n"),
         "package fonts-noto-color-emoji lists no font file"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the lists of the case before from standing in for one
        // left out.
        fixtures::TempDir dir{"export-fonts"};
        for (const auto& [package, list] : c.lists) std::ofstream(dir / (package + ".list")) << list;
        const auto fonts = ExportFonts::locate(dir.path());
        ASSERT_FALSE(fonts) << c.name;
        EXPECT_EQ(fonts.error().kind(), error::Kind::NotFound) << c.name;
        EXPECT_NE(fonts.error().text().find(c.named), std::string::npos) << c.name << ": " << fonts.error();
    }
}

}  // namespace
}  // namespace pdf
