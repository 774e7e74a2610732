#include "store/file_names.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace {

TEST(Sanitize, ReplacesSeparatorsAndControlCharacters) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a/b:c\\d", "a_b_c_d"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"tab\there\nline\x1f\x7f", "tab_here_line__"},
        {"", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
        {"...", "..."},
        {"  spaced  ", "  spaced  "},
        {"caf\xC3\xA9 \xF0\x9F\x98\x82.jpg", "caf\xC3\xA9 \xF0\x9F\x98\x82.jpg"},
        {"/", "_"},
        // Bidirectional formatting: "photo" RLO "gpj.exe" would show as "photoexe.jpg".
        {"photo\u202Egpj.exe", "photo_gpj.exe"},
        {"\u202A\u202B\u202C\u202D\u202E", "_____"},
        {"a\u2066b\u2067c\u2068d\u2069e", "a_b_c_d_e"},
        {"\u200E\u200Fx\u061C", "__x_"},
        // C1 controls, line and paragraph separators and the byte order mark
        // show as nothing or break a line in a file list.
        {"a\u0085b\u009Bc\u0080d", "a_b_c_d"},
        {"line\u2028para\u2029", "line_para_"},
        {"\uFEFFbom.txt", "_bom.txt"},
        // Neighbours of the replaced characters are kept.
        {"\u200D\u2010\u202F\u2065\u206A\u061B", "\u200D\u2010\u202F\u2065\u206A\u061B"},
        {"~\u00A0\u2027\uFEFE\uFF00", "~\u00A0\u2027\uFEFE\uFF00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session::sanitize(c.in), c.out) << c.in;
}

TEST(Sanitize, CapsLongNamesAtCharacterBoundaryKeepingExtension) {
    // 100 three-byte signs: 300 bytes, plus an extension.
    std::string long_name;
    for (int i = 0; i < 100; ++i)
        long_name += "\xE2\x82\xAC";
    std::string name = session::sanitize(long_name + ".jpeg");
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(".jpeg"));
    EXPECT_TRUE(utf8::is_valid(name));
    EXPECT_EQ(name.size(), 254u);  // 250 bytes of stem would split a sign

    // Without an extension, the cut keeps exactly the limit when it can.
    EXPECT_EQ(session::sanitize(std::string(300, 'x')), std::string(255, 'x'));
    // A very long "extension" is not an extension worth keeping.
    std::string odd = "a." + std::string(300, 'b');
    EXPECT_EQ(session::sanitize(odd), odd.substr(0, 255));
    // A smaller budget for callers that add a prefix.
    EXPECT_EQ(session::sanitize(std::string(100, 'y') + ".pdf", 40), std::string(36, 'y') + ".pdf");
    // A name within the limit is unchanged.
    EXPECT_EQ(session::sanitize(std::string(255, 'z')), std::string(255, 'z'));
}

TEST(AttachmentName, PrefersTransferNameThenLastPathComponentThenId) {
    auto make = [](std::int64_t id, std::optional<std::string> filename, std::optional<std::string> transfer) {
        messages::Attachment a;
        a.id = id;
        a.filename = std::move(filename);
        a.transfer_name = std::move(transfer);
        return a;
    };
    struct Case {
        messages::Attachment attachment;
        std::string name;
    };
    const Case cases[] = {
        {make(1, "~/Library/SMS/Attachments/ab/12/IMG_1.HEIC", "photo.heic"), "photo.heic"},
        {make(2, "~/Library/SMS/Attachments/ab/12/IMG_1.HEIC", ""), "IMG_1.HEIC"},
        {make(3, "a/b/c/", std::nullopt), "c"},
        {make(4, "a/b/c/.", std::nullopt), "c"},
        {make(5, "a/b/..", std::nullopt), "attachment-5"},
        {make(6, "/", std::nullopt), "attachment-6"},
        {make(7, "", std::nullopt), "attachment-7"},
        {make(-8, std::nullopt, std::nullopt), "attachment--8"},
        {make(9, "dir/bad\xFFname", std::nullopt), "bad\xEF\xBF\xBDname"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session::attachment_name(c.attachment), c.name) << c.attachment.id;
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
    EXPECT_EQ(utf8::lossy("plain"), "plain");
    EXPECT_EQ(utf8::lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one maximal subpart.
    EXPECT_EQ(utf8::lossy("\xE2\x82" "x"), "\xEF\xBF\xBDx");
    // Surrogates encoded in UTF-8 are invalid.
    EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));
    EXPECT_EQ(utf8::truncate("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9");
}

}  // namespace
