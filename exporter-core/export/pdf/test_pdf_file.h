// Hand-made PDF files with a classic cross-reference table, for the tests of
// the reader, the finisher and the check, and for the fuzz seeds.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pdf::testing {

// The objects numbered from 1 in the order given, each "N 0 obj <body>
// endobj"; `trailer` is what the trailer dictionary holds besides /Size.
inline std::string classic_pdf(const std::vector<std::string>& bodies, const std::string& trailer) {
    std::string file = "%PDF-1.5\n%\xB5\xED\xAE\xFB\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t offset : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailer + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

// A file as the writer makes one, in small: its own Info, a catalog with a
// key of its own, a page whose resources name a picture twice, a content
// stream with an indirect /Length, an interpolated picture and a
// CIDFontType2 subset without /CIDToGIDMap.
inline std::string writer_like_pdf(const std::string& content = "BT ET") {
    return classic_pdf(
        {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 3 0 R >>",
         "<< /XObject << /x6 6 0 R /x6 6 0 R >> /Font << /f-0 7 0 R >> >>",
         "<< /Length 5 0 R >>\nstream\n" + content + "\nendstream",
         std::to_string(content.size()),
         "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8\n"
         "   /Interpolate true /Length 3 >>\nstream\n\x01\x02\x03\nendstream",
         "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sans /Encoding /Identity-H /DescendantFonts [8 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sans\n"
         "   /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 9 0 R >>",
         "<< /Type /FontDescriptor /FontName /ABCDEF+Sans /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0\n"
         "   /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 10 0 R >>",
         "<< /Length 4 >>\nstream\nfont\nendstream",
         "<< /Producer (cairo 1.16.0 \\(https://cairographics.org\\)) /CreationDate (D:20991231235959Z) >>",
         "<< /Type /Catalog /Pages 1 0 R /PageMode /UseOutlines >>"},
        "/Root 12 0 R /Info 11 0 R");
}

}  // namespace pdf::testing
