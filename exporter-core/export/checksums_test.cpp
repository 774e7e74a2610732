/*
 * Checks the SHA256SUMS file that Job::write_checksums produces from small files in a temporary
 * folder. The contents are compared byte for byte with expected digests, then handed to the
 * system's own checksum tools, which confirm the format and the hashes independently. The
 * remaining tests cover an export without copied attachments, a file name that could forge an
 * entry, and a missing output.
 */
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "fixtures/export_job.h"

using namespace export_;
using export_::testing::read_file;
using fixtures::TempDir;

namespace {

// Creates the parent folders first, so names below "Attachments/" need no preparation. Binary mode
// keeps the bytes exactly as they are hashed.
void write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Runs the command in the folder; its output and whether it exited with 0.
std::pair<std::string, bool> run_in(const std::filesystem::path& folder, const std::string& command) {
    // The folder stands in single quotes, so its path must not contain one. The command's error
    // output is merged into the text to make failures readable.
    const std::string line = "cd '" + folder.string() + "' && " + command + " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose gives the shell's wait status, which is 0 only for a normal exit with code 0. A pipe
    // that could not be opened counts as a failure with empty output.
    const int status = pipe ? pclose(pipe) : -1;
    return {output, status == 0};
}

std::string hex_of(const std::string& content) {
    const auto digest = sha256(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    return to_hex(digest);
}

}  // namespace

TEST(Checksums, ListsTheOutputsAndCopiedAttachmentsAndVerifies) {
    TempDir dir;
    write(dir.path() / "Messages.pdf", "%PDF-1.7 pretend");
    write(dir.path() / "Messages.csv", "csv");
    write(dir.path() / "Export Report.txt", "report\n");
    // At 70000 bytes this file exceeds 65536, so a reader working in blocks up to that size has to
    // combine several.
    write(dir.path() / "Attachments/ATT-0001 IMG 0001.jpeg", std::string(70000, 'j'));
    write(dir.path() / "Attachments/ATT-0003 caf\u00E9 (1).png", "png");
    const std::vector<Exhibit> exhibits = {
        {.label = "ATT-0001", .name = "IMG 0001.jpeg", .file = "Attachments/ATT-0001 IMG 0001.jpeg", .size = 70000,
         .sha256 = hex_of(std::string(70000, 'j')), .message = 1},
        {.label = "ATT-0002", .name = "gone.mov", .message = 1},                               // not in backup
        {.label = "ATT-0003", .name = "caf\u00E9 (1).png", .file = "Attachments/ATT-0003 caf\u00E9 (1).png",
         .size = 3, .sha256 = hex_of("png"), .message = 2},
        {.label = "ATT-0004", .name = "kept.txt", .size = 1, .sha256 = hex_of("k"), .message = 2},  // not copied
    };
    ASSERT_TRUE(Job::write_checksums(dir.path(), exhibits).has_value());

    // Pins the order, the three fixed outputs and then the exhibits as given, and the two spaces
    // between digest and name. ATT-0002 and ATT-0004 have no `file` and so no line, although
    // ATT-0004 has a digest.
    EXPECT_EQ(read_file(dir.path() / "SHA256SUMS"),
              hex_of("%PDF-1.7 pretend") + "  Messages.pdf\n" + hex_of("csv") + "  Messages.csv\n" +
                  hex_of("report\n") + "  Export Report.txt\n" + hex_of(std::string(70000, 'j')) +
                  "  Attachments/ATT-0001 IMG 0001.jpeg\n" + hex_of("png") +
                  "  Attachments/ATT-0003 caf\u00E9 (1).png\n");

    // Both tools must be installed, since a missing one makes the shell exit with an error. The
    // output is searched for each name as well, because a success code alone would not show that
    // every file was listed.
    for (const char* tool : {"sha256sum -c SHA256SUMS", "shasum -a 256 -c SHA256SUMS"}) {
        const auto [output, ok] = run_in(dir.path(), tool);
        EXPECT_TRUE(ok) << tool << "\n" << output;
        for (const char* file : {"Messages.pdf", "Messages.csv", "Export Report.txt",
                                 "Attachments/ATT-0001 IMG 0001.jpeg", "Attachments/ATT-0003 caf\u00E9 (1).png"})
            EXPECT_NE(output.find(std::string(file) + ": OK\n"), std::string::npos) << tool << " " << file << "\n"
                                                                                   << output;
    }
}

TEST(Checksums, WithoutCopiedAttachmentsThreeLines) {
    TempDir dir;
    for (const char* name : {"Messages.pdf", "Messages.csv", "Export Report.txt"})
        write(dir.path() / name, name);
    // The exhibit has a digest but no `file`: the copied path is what earns a line, not the hash.
    ASSERT_TRUE(Job::write_checksums(dir.path(), {{.label = "ATT-0001", .name = "a", .size = 1,
                                                   .sha256 = hex_of("a"), .message = 1}})
                    .has_value());
    const std::string sums = read_file(dir.path() / "SHA256SUMS");
    // Each entry ends with a newline, so counting newlines counts entries.
    EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 3);
}

TEST(Checksums, RefusesANameThatWouldSplitALine) {
    TempDir dir;
    for (const char* name : {"Messages.pdf", "Messages.csv", "Export Report.txt"})
        write(dir.path() / name, name);
    // Written out unchanged, this name would end its own line and add a well-formed second one
    // giving Messages.pdf a digest of 64 zeros.
    const std::string forged = "Attachments/ATT-0001 x\n" + std::string(64, '0') + "  Messages.pdf";
    // The file really exists under that name, so the refusal comes from the name and not from a
    // failed read.
    write(dir.path() / forged, "x");
    const auto written = Job::write_checksums(dir.path(), {{.label = "ATT-0001", .name = "x", .file = forged,
                                                            .size = 1, .sha256 = hex_of("x"), .message = 1}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), error::Kind::Io);
    // Names are checked before anything is hashed or written, so no partial list remains.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "SHA256SUMS"));
}

TEST(Checksums, AMissingFileFails) {
    TempDir dir;
    write(dir.path() / "Messages.pdf", "pdf");
    // Messages.pdf is present, so the failure comes from Messages.csv, the next path hashed, and
    // its NotFound is passed on unchanged.
    const auto written = Job::write_checksums(dir.path(), {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), error::Kind::NotFound);
}
