/*
 * Builds small PDF files as strings, reads them back through the reader and checks the values,
 * stream data and errors that result. Most tests wrap the string in a MemorySource, open a Reader
 * on it and ask for objects by number; the last goes through a real file instead. The string, the
 * source and the reader borrow from one another in that order, so each must stay alive while the
 * next is in use. The malformed files are variations on one good file, and a helper that touches
 * every listed object makes errors show that opening alone would not find.
 */
#include "export/pdf/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/pdf_files.h"

namespace pdf {
namespace {

// The span points into the string, so pass a named string that outlives the source, not a
// temporary.
std::span<const std::uint8_t> bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// Opens the file and reads every object, each stream's data and every
// reference it holds; the first error.
Result<void> read_everything(const std::string& file) {
    MemorySource source(bytes_of(file));
    const Reader reader = TRY(Reader::open(source));
    // Object numbers start at 1, since entry 0 heads the table's free list. object_count() is one
    // past the highest number, which makes it the loop's end.
    for (std::uint32_t n = 1; n < reader.object_count(); ++n) {
        // Asking for a free object is an error, so a valid file with gaps would fail without this.
        if (!reader.in_use(n)) continue;
        IndirectObject object = TRY(reader.object(n));
        // Parsing the object only locates its data; the bytes are read here.
        if (object.stream) TRY(reader.stream_data(*object.stream));
        // For a stream this is its dictionary. Only the dictionary's direct values are resolved,
        // not references inside nested arrays or dictionaries.
        if (const Dictionary* dict = object.value.as<Dictionary>())
            for (const Entry& entry : dict->entries) TRY(reader.resolve(entry.value));
    }
    return {};
}

TEST(Reader, ReadsEachKindOfObject) {
    const std::string file = testing::classic_pdf(
        {"<< /Null null /T true /F false /I -42 /R 3.25 /Half .5 /N /A#20B%comment\n"
         " /S (a\\(b\\) \\\\c\\n\\101 (nested)) /H <48 656c6c6f7> /Arr [1 2 0 R [/x]] /D <</k 1>> /Ref 2 0 R >>",
         "<< /Length 3 0 R >>\nstream\nhello\r\nendstream", "5"},
        "/Root 1 0 R");
    MemorySource source(bytes_of(file));
    auto reader = Reader::open(source);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_EQ(reader->header(), "%PDF-1.5\n%\xB5\xED\xAE\xFB\n");
    // Objects 1 to 3, plus one.
    EXPECT_EQ(reader->object_count(), 4u);
    ASSERT_TRUE(reader->trailer().find("Root"));
    EXPECT_EQ(*reader->trailer().find("Root")->as<Ref>(), (Ref{1, 0}));

    auto first = reader->object(1);
    ASSERT_TRUE(first) << first.error();
    // A reference into `first`, which has to stay in scope for the checks below.
    const Dictionary& dict = *first->value.as<Dictionary>();
    EXPECT_FALSE(dict.has("Null"));  // a null value is an absent key
    EXPECT_EQ(*dict.find("T")->as<bool>(), true);
    EXPECT_EQ(*dict.find("F")->as<bool>(), false);
    EXPECT_EQ(*dict.find("I")->as<long long>(), -42);
    EXPECT_DOUBLE_EQ(*dict.find("R")->as<double>(), 3.25);
    EXPECT_DOUBLE_EQ(*dict.find("Half")->as<double>(), 0.5);
    // #20 is an escaped space, and the % right after the name starts a comment that ends it.
    EXPECT_TRUE(dict.find("N")->is_name("A B"));
    // Escaped parentheses lose their backslash, \101 is octal for A, and balanced parentheses need
    // no escape.
    EXPECT_EQ(dict.find("S")->as<String>()->bytes, "a(b) \\c\nA (nested)");
    // Spaces between hex digits are skipped, and the odd last digit 7 is read as 70.
    EXPECT_EQ(dict.find("H")->as<String>()->bytes, "Hello\x70");
    // Three elements: the integer 1, the reference 2 0 R and an array. The parser must not pair 1
    // with 2 as the start of a reference.
    EXPECT_EQ(serialize(*dict.find("Arr")), "[1 2 0 R [/x]]");
    EXPECT_EQ(serialize(*dict.find("D")), "<< /k 1 >>");
    EXPECT_EQ(serialize(*dict.find("N")), "/A#20B");
    EXPECT_EQ(serialize(*dict.find("R")), "3.25");
    EXPECT_EQ(serialize(*dict.find("Half")), "0.5");
    // Printable text is written literally, anything else in hexadecimal.
    EXPECT_EQ(serialize(Object{String{"a(b)\\"}}), "(a\\(b\\)\\\\)");
    EXPECT_EQ(serialize(Object{String{"a\n"}}), "<610A>");
    EXPECT_FALSE(first->stream);
    EXPECT_FALSE(first->repeated_keys);
    // The header's two lines take 9 and 6 bytes, so object 1 starts at 15.
    EXPECT_EQ(first->begin, 15u);

    auto resolved = reader->resolve(*dict.find("Ref"));
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_TRUE(resolved->as<Dictionary>());

    // A stream's /Length may be another object; the data ends before the
    // end of line that precedes "endstream".
    auto second = reader->object(2);
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(second->stream);
    EXPECT_EQ(reader->stream_data(*second->stream).value(), "hello");
    EXPECT_EQ(file.substr(second->begin, second->end - second->begin),
              "2 0 obj\n<< /Length 3 0 R >>\nstream\nhello\r\nendstream\nendobj");
}

TEST(Reader, RepeatedKeysKeepTheLastValue) {
    const std::string file = testing::classic_pdf({"<< /A << /x 1 /x 2 >> >>"}, "/Root 1 0 R");
    MemorySource source(bytes_of(file));
    const Reader reader = Reader::open(source).value();
    IndirectObject object = reader.object(1).value();
    // The repeat is in the inner dictionary, yet it marks the whole object.
    EXPECT_TRUE(object.repeated_keys);
    EXPECT_EQ(serialize(object.value), "<< /A << /x 2 >> >>");
}

// Every malformed file is an error value, whether it shows when the file is
// opened or when an object is read.
TEST(Reader, MalformedInputIsAnError) {
    const std::string good = testing::classic_pdf({"<< /Type /Catalog >>", "<< /Length 5 >>\nstream\nhello\nendstream"},
                                                  "/Root 1 0 R");
    // The unedited file must read cleanly, or the failures below would prove nothing.
    ASSERT_TRUE(read_everything(good));
    // Edits the first occurrence of `from`, which must exist: otherwise std::string::replace
    // throws. Stored offsets are not recomputed, so an edit of equal length keeps them pointing at
    // the same places.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string file = good;
        file.replace(file.find(from), from.size(), to);
        return file;
    };
    const std::string nested(1000, '[');
    char entry_of_second[32];
    // Has the same 18 characters as the entry it replaces, but sends object 1 to the offset of
    // object 2.
    std::snprintf(entry_of_second, sizeof entry_of_second, "%010zu 00000 n", good.find("2 0 obj"));
    struct Case {
        const char* name;
        std::string file;
    };
    // Some cases depend on position. The 17 spaces match the length of the text they overwrite,
    // and /Prev is added after the table, so the offset it gives is still the table's own. The
    // reference loop opens normally and shows only when /A is resolved: 2 leads to 3 and 3 back to
    // 2.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"no header", good.substr(9)},
        {"truncated file", good.substr(0, good.size() / 2)},
        {"stream cut before endstream", replaced("\nendstream\nendobj", std::string(17, ' '))},
        {"no startxref", replaced("startxref", "startxrex")},
        {"startxref past the end", replaced("startxref\n", "startxref\n9999999")},
        {"startxref inside an object", replaced("startxref\n", "startxref\n2")},
        {"entry past the end", replaced("0000000015 00000 n", "0099999999 00000 n")},
        {"entry at the wrong object", replaced("0000000015 00000 n", entry_of_second)},
        {"section longer than the file", replaced("xref\n0 3", "xref\n0 99999999")},
        {"object number beyond the format's limit", replaced("xref\n0 3", "xref\n4000000000 3")},
        {"bad entry", replaced("00000 n \n", "00000 x \n")},
        {"no trailer dictionary", replaced("trailer\n<<", "trailer\n[")},
        {"cross-reference stream", replaced("xref\n0 3\n", "3 0 obj\n<< /Type /XRef >>\n")},
        {"Prev loops", replaced("/Root 1 0 R", "/Root 1 0 R /Prev " + std::to_string(good.find("xref")))},
        {"Length too short", replaced("/Length 5", "/Length 4")},
        {"Length too long", replaced("/Length 5", "/Length 7")},
        {"Length past the end", replaced("/Length 5", "/Length 99999")},
        {"negative Length", replaced("/Length 5", "/Length -1")},
        {"Length refers to itself", replaced("/Length 5", "/Length 2 0 R")},
        {"Length missing", replaced("/Length 5", "/Lenth 5")},
        {"deep nesting", replaced("<< /Type /Catalog >>", nested)},
        {"unterminated string", replaced("<< /Type /Catalog >>", "<< /T (open")},
        {"unterminated hex string", replaced("<< /Type /Catalog >>", "<< /T <4142")},
        {"unterminated dictionary", replaced("<< /Type /Catalog >>", "<< /Type /Catalog")},
        {"unterminated array", replaced("<< /Type /Catalog >>", "[1 2")},
        {"key not a name", replaced("<< /Type /Catalog >>", "<< (Type) /Catalog >>")},
        {"stray delimiter", replaced("<< /Type /Catalog >>", ")")},
        {"bad name escape", replaced("/Catalog", "/Cat#zzalog")},
        {"no endobj", replaced("Catalog >>\nendobj", "Catalog >>\nendobjx")},
        {"integer overflow", replaced("/Length 5", "/Length 99999999999999999999")},
        {"reference loop", testing::classic_pdf({"<< /A 2 0 R >>", "3 0 R", "2 0 R"}, "/Root 1 0 R")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_everything(c.file);
        // Ends the whole test at the first file accepted, because there is no error to inspect.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), error::Kind::Format);
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(read.error().text().rfind("PDF: ", 0), 0u) << read.error().text();
    }
}

TEST(Reader, ReadsAFileByPosition) {
    const std::string file = testing::classic_pdf({"<< /Type /Catalog >>"}, "/Root 1 0 R");
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    // Not flushed here: opening the source has to do that for the size and the reads to be right.
    std::fwrite(file.data(), 1, file.size(), f);
    auto source = FileSource::open(f);
    ASSERT_TRUE(source) << source.error();
    EXPECT_EQ(source->size(), file.size());
    auto reader = Reader::open(*source);
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_TRUE(reader->object(1).value().value.as<Dictionary>()->find("Type")->is_name("Catalog"));
    // The file's own position is left where it was.
    EXPECT_EQ(std::ftell(f), static_cast<long>(file.size()));
    // Closing also ends the descriptor the source reads through, so it comes after the last read.
    std::fclose(f);
}

}  // namespace
}  // namespace pdf
