#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/sha256.h"
#include "export/job.h"
#include "export/output_file.h"
#include "export/text.h"

namespace export_ {

Result<void> Job::write_checksums(const std::filesystem::path& folder, const std::vector<Exhibit>& exhibits) {
    std::vector<std::string> paths = {"Messages.pdf", "Messages.csv", "Export Report.txt"};
    for (const Exhibit& exhibit : exhibits)
        if (exhibit.file)
            paths.push_back(*exhibit.file);

    // Names are made without control characters; one that slipped through
    // must not split a line into a second, forged entry.
    for (const std::string& path : paths)
        if (has_control_character(path))
            return fail(error::Error::io("a file name with a control character cannot be listed in SHA256SUMS"));

    std::string sums;
    for (const std::string& path : paths) {
        const std::string digest = TRY(session::sha256_file(folder / path));
        sums += fmt::format("{}  {}\n", digest, path);
    }
    return write_text_file(folder / "SHA256SUMS", sums);
}

}  // namespace export_
