// Hand-made PDF files with a classic cross-reference table, for the tests of
// the reader, the finisher and the check.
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

}  // namespace pdf::testing
