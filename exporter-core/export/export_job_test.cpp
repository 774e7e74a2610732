#include "export/export_job.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "export/package_folder.h"
#include "fixtures/export_job.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/pictures.h"
#include "fixtures/private_mounts.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace export_ {
namespace {

namespace fs = std::filesystem;

std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string collapse_spaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\f' || c == '\t';
        if (space && (out.empty() || out.back() == ' '))
            continue;
        out += space ? ' ' : c;
    }
    return out;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir))
        return out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Returns a JPEG for every picture and records the paths it was given.
class RecordingPreviewer : public ImagePreviewer {
public:
    std::optional<std::vector<std::uint8_t>> preview_jpeg(const fs::path& path, std::uint32_t max_pixels) override {
        std::lock_guard lock(mutex);
        paths.push_back(path);
        places.push_back(fs::weakly_canonical(path));
        existed.push_back(fs::is_regular_file(path));
        EXPECT_EQ(max_pixels, 1400u);
        return fixtures::jpeg_picture(140, 105, 30, 160, 90);
    }
    std::mutex mutex;
    std::vector<fs::path> paths;
    std::vector<fs::path> places;  // where each path led when it was given
    std::vector<bool> existed;
};

struct Sample {
    explicit Sample(std::optional<std::string> password = std::nullopt) : dir("export-e2e") {
        conversation = fixtures::write_sample_conversation(dir / "source", password);
        auto opened = Session::open(conversation.backup, password, dir / "work");
        if (!opened)
            throw std::runtime_error(opened.error().display());
        session = std::move(*opened);
        options.conversation_id = conversation.chat;
        options.time_zone = "America/New_York";
        options.numbering = Numbering::bates("QV", 1, 6);
    }

    Result<ExportSummary> run(const fs::path& destination, ImagePreviewer* previewer = nullptr) {
        return export_(*session, options, destination, previewer, progress, cancel);
    }

    fixtures::TempDir dir;
    fixtures::SampleConversation conversation;
    std::unique_ptr<Session> session;
    ExportOptions options;
    std::vector<ExportProgress> reports;
    ProgressCallback progress = [this](ExportProgress p) { reports.push_back(p); };
    std::atomic<bool> cancel{false};
};

// Runs `body` with the sample's session opened anew in the calling
// process's mount namespace (a child's own): the backup folder a session
// holds open lies on a mount of the namespace it was opened in. The child's
// session is closed, and its folder removed, before this returns.
std::string with_session_opened_here(Sample& sample, const std::function<std::string()>& body) {
    auto reopened = Session::open(sample.conversation.backup, std::nullopt, sample.session->work_dir().parent_path());
    if (!reopened)
        return reopened.error().display();
    std::swap(sample.session, *reopened);
    std::string text = body();
    std::swap(sample.session, *reopened);
    reopened->reset();
    return text;
}

class ExportEndToEnd : public ::testing::TestWithParam<bool> {};

TEST_P(ExportEndToEnd, WritesTheWholeFolder) {
    Sample sample(GetParam() ? std::optional<std::string>("s3cret") : std::nullopt);
    RecordingPreviewer previewer;
    const fs::path destination = sample.dir / "out";
    auto summary = sample.run(destination, &previewer);
    ASSERT_TRUE(summary) << summary.error();

    const std::vector<std::string> entries = folder_entries(destination);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].starts_with("Ana ")) << entries[0];
    const fs::path folder = destination / entries[0];
    EXPECT_EQ(summary->folder, folder);
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"Attachments", "Export Report.txt", "Messages.csv",
                                                                "Messages.pdf", "SHA256SUMS"}));
    EXPECT_EQ(folder_entries(folder / "Attachments"), (std::vector<std::string>{"ATT-0001 IMG_0001.JPG"}));
    EXPECT_EQ(run_command("cd " + quoted(folder) + " && sha256sum -c SHA256SUMS 2>&1 | grep -vc ': OK$'"), "0\n");

    // Every message is in the PDF, the undated one first.
    EXPECT_EQ(summary->messages, 29u);
    EXPECT_EQ(summary->attachments_included, 1u);
    EXPECT_EQ(summary->attachments_missing, 2u);
    EXPECT_EQ(summary->number_first, "QV000001");
    const std::string text = collapse_spaces(run_command("pdftotext -layout " + quoted(folder / "Messages.pdf") + " -"));
    for (const std::string& message : sample.conversation.all_texts)
        EXPECT_NE(text.find(message), std::string::npos) << message;
    for (const char* expected : {"Ana named the conversation", "Unsent a message", "Edited",
                                 "In reply to #6 Ana (+15551234567): “Are we still meeting tomorrow?”",
                                 "ATT-0002 · clip.mov · not in this backup (likely stored only in iCloud)",
                                 "ATT-0001 · IMG_0001.JPG", "#1 Ana (+15551234567) · time unknown"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;

    // The PDF writer's scratch files are gone with it.
    for (const auto& entry : fs::directory_iterator(sample.session->work_dir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvance-scratch")) << entry.path();

    // The previewer saw the copy in the export folder, then still hidden.
    ASSERT_EQ(previewer.places.size(), 1u);
    EXPECT_EQ(previewer.places[0],
              fs::canonical(destination) / partial_name(entries[0]) / "Attachments" / "ATT-0001 IMG_0001.JPG");

    // The phases, exactly: layout counts the messages laid out (one batch
    // here); writing counts each page drawn, then the file finished (too few
    // objects here to report on the way), then the last cancel check passed,
    // then the CSV's rows, fewer here than make a report of their own, so
    // once at the end.
    const std::uint64_t pages = summary->pages;
    const std::uint64_t pdf = (Job::kUnitsPerPageDrawn + Job::kUnitsPerPageFinished) * pages;
    const std::uint64_t writing = pdf + Job::kUnitsLastCheck + 29 * Job::kUnitsPerRow;
    std::vector<ExportProgress> expected = {
        {0, 1, ExportPhase::Reading},     {0, 3, ExportPhase::Attachments}, {1, 3, ExportPhase::Attachments},
        {2, 3, ExportPhase::Attachments}, {3, 3, ExportPhase::Attachments}, {0, 29, ExportPhase::Layout},
        {29, 29, ExportPhase::Layout},    {0, writing, ExportPhase::Writing},
    };
    for (std::uint64_t page = 1; page <= pages; ++page)
        expected.push_back({page * Job::kUnitsPerPageDrawn, writing, ExportPhase::Writing});
    expected.push_back({pdf, writing, ExportPhase::Writing});
    expected.push_back({pdf + Job::kUnitsLastCheck, writing, ExportPhase::Writing});
    expected.push_back({writing, writing, ExportPhase::Writing});
    expected.push_back({0, 1, ExportPhase::Verifying});
    expected.push_back({1, 1, ExportPhase::Verifying});
    EXPECT_GT(pages, 1u);
    EXPECT_EQ(sample.reports, expected);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, ExportEndToEnd, ::testing::Bool());

// A stored attachment replaced by a link: to a secret outside the backup,
// to a FIFO (which would block the read) or to /dev/zero (which never ends).
TEST(Export, LinkedAttachmentsAreMissingAndNoForeignByteIsExported) {
    const std::string secret = "root:$6$FOREIGN-SECRET-BYTES:19000:0:99999:7:::";
    for (const std::string target : {"secret", "fifo", "/dev/zero"}) {
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(target + (encrypted ? ", encrypted" : ", plain"));
            Sample sample(encrypted ? std::optional<std::string>("s3cret") : std::nullopt);
            fs::path pointee = target;
            if (target == "secret") {
                pointee = sample.dir / "shadow";
                std::ofstream(pointee) << secret;
            } else if (target == "fifo") {
                pointee = sample.dir / "fifo";
                ASSERT_EQ(::mkfifo(pointee.c_str(), 0600), 0);
            }
            const std::string id =
                fixtures::file_id("MediaDomain", "Library/SMS/Attachments/ab/01/IMG_0001.JPG");
            const fs::path photo = sample.conversation.backup / id.substr(0, 2) / id;
            fs::remove(photo);
            fs::create_symlink(pointee, photo);

            auto summary = sample.run(sample.dir / "out");
            ASSERT_TRUE(summary) << summary.error();
            EXPECT_EQ(summary->attachments_included, 0u);
            EXPECT_EQ(summary->attachments_missing, 3u);
            for (const auto& entry : fs::recursive_directory_iterator(summary->folder)) {
                if (!entry.is_regular_file())
                    continue;
                std::ifstream in(entry.path(), std::ios::binary);
                const std::string content{std::istreambuf_iterator<char>(in), {}};
                EXPECT_EQ(content.find("FOREIGN-SECRET"), std::string::npos) << entry.path();
            }
            EXPECT_EQ(folder_entries(summary->folder / "Attachments"), std::vector<std::string>{});
        }
    }
}

TEST(Export, PeriodLeavesEarlierMessagesOutAndQuotesThemAsOutside) {
    Sample sample;
    sample.options.from_ms = sample.conversation.from_ms;
    sample.options.to_ms = sample.conversation.to_ms;
    auto summary = sample.run(sample.dir / "out");
    ASSERT_TRUE(summary) << summary.error();
    const std::string text = collapse_spaces(run_command("pdftotext -layout " + quoted(summary->pdf_path) + " -"));
    for (const std::string& message : sample.conversation.period_texts)
        EXPECT_NE(text.find(message), std::string::npos) << message;
    EXPECT_EQ(text.find(sample.conversation.before_period_text), std::string::npos);
    EXPECT_NE(text.find("In reply to a message outside this export"), std::string::npos);
    EXPECT_EQ(summary->messages, sample.conversation.period_texts.size() + 3);  // the unsent, the event, the picture
}

TEST(Export, SameDayExportsGetNumberedFolders) {
    Sample sample;
    const fs::path destination = sample.dir / "out";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto summary = sample.run(destination);
        ASSERT_TRUE(summary) << summary.error();
        names.push_back(summary->folder.filename().string());
    }
    EXPECT_EQ(names[1], names[0] + " (2)");
    EXPECT_EQ(names[2], names[0] + " (3)");
}

TEST(Export, CancellingAtEachCheckLeavesNoFolder) {
    Sample sample;
    // The flag is set while the phase named is reported; the export stops at
    // the next check: after reading, before the second attachment, after
    // pagination, after the PDF is written.
    for (ExportPhase phase : {ExportPhase::Reading, ExportPhase::Attachments, ExportPhase::Layout, ExportPhase::Writing}) {
        sample.cancel = false;
        bool reached_pdf = false;
        const fs::path destination = sample.dir / "cancelled";
        sample.progress = [&](ExportProgress p) {
            if (p.phase == phase)
                sample.cancel = true;
            if (p.phase == ExportPhase::Writing)
                reached_pdf = true;
        };
        auto summary = sample.run(destination);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().kind(), error::Kind::Cancelled);
        EXPECT_EQ(folder_entries(destination), std::vector<std::string>{}) << static_cast<int>(phase);
        EXPECT_EQ(reached_pdf, phase == ExportPhase::Writing);
    }
}

// The first writing report beyond the PDF's units says that the last cancel
// check has passed: it comes before the CSV is written, also for a CSV too
// short to report rows of its own (29 here), and a cancel from then on no
// longer stops the export. One unit earlier, the PDF written, it still does.
TEST(Export, TheReportBeyondThePdfComesOnceNothingCanCancelTheExport) {
    Sample sample;
    for (const bool at_pdf : {true, false}) {
        SCOPED_TRACE(at_pdf ? "cancelled as the PDF is written" : "cancelled past the last check");
        sample.cancel = false;
        const fs::path destination = sample.dir / (at_pdf ? "at-pdf" : "past-check");
        std::uint64_t rows = 0;  // the messages laid out
        std::optional<std::uint64_t> cancelled_at;
        bool csv_existed = true;
        sample.progress = [&](ExportProgress p) {
            if (p.phase == ExportPhase::Layout)
                rows = p.total;
            if (p.phase != ExportPhase::Writing || cancelled_at)
                return;
            const std::uint64_t pdf = p.total - Job::kUnitsLastCheck - Job::kUnitsPerRow * rows;
            if (p.done != pdf + (at_pdf ? 0 : Job::kUnitsLastCheck))
                return;
            sample.cancel = true;
            cancelled_at = p.done;
            csv_existed = false;
            for (const auto& entry : fs::recursive_directory_iterator(destination))
                csv_existed = csv_existed || entry.path().filename() == "Messages.csv";
        };
        auto summary = sample.run(destination);
        ASSERT_TRUE(cancelled_at.has_value());
        EXPECT_FALSE(csv_existed);
        if (at_pdf) {
            ASSERT_FALSE(summary);
            EXPECT_EQ(summary.error().kind(), error::Kind::Cancelled);
        } else {
            ASSERT_TRUE(summary) << summary.error();
            EXPECT_TRUE(fs::exists(summary->folder / "Messages.csv"));
        }
    }
}

TEST(Export, FailingCallbackRemovesTheFolder) {
    Sample sample;
    const fs::path destination = sample.dir / "out";
    sample.progress = [](ExportProgress p) {
        if (p.phase == ExportPhase::Verifying)
            throw std::runtime_error("observer failed");
    };
    EXPECT_THROW((void)sample.run(destination), std::runtime_error);
    EXPECT_EQ(folder_entries(destination), std::vector<std::string>{});
}

TEST(Export, OptionErrorsLeaveNothingOnDisk) {
    struct Case {
        std::function<void(ExportOptions&)> change;
        error::Kind kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[](ExportOptions& o) { o.time_zone = "Mars/Olympus"; }, error::Kind::Format, "unknown time zone Mars/Olympus"},
        {[](ExportOptions& o) { o.conversation_id = 9999; }, error::Kind::NotFound, "conversation"},
        {[](ExportOptions& o) { o.numbering = Numbering::pages(0); }, error::Kind::Format, "page numbers start at 1"},
        {[](ExportOptions& o) { o.exhibit = ExhibitLabel{"exhibit", std::nullopt}; }, error::Kind::Format,
         "the exhibit needs a label, such as A or 12"},
        {[](ExportOptions& o) { o.exhibit = ExhibitLabel{" \u201C\u201D\" ", std::nullopt}; }, error::Kind::Format,
         "the exhibit needs a label, such as A or 12"},
    };
    Sample sample;
    for (const Case& c : cases) {
        ExportOptions saved = sample.options;
        c.change(sample.options);
        const fs::path destination = sample.dir / "never" / "made";
        auto summary = sample.run(destination);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error(), error::Error(c.kind, c.text));
        EXPECT_FALSE(fs::exists(sample.dir / "never"));
        sample.options = saved;
    }
}

TEST(Export, ThePackageHasItsNameOnlyOnceWhole) {
    Sample sample;
    const fs::path destination = sample.dir / "out";
    // At every report the destination holds the hidden folder alone.
    std::vector<std::vector<std::string>> seen;
    sample.progress = [&](ExportProgress) { seen.push_back(folder_entries(destination)); };
    auto summary = sample.run(destination);
    ASSERT_TRUE(summary) << summary.error();
    const std::string name = summary->folder.filename().string();
    for (const auto& entries : seen)
        EXPECT_EQ(entries, std::vector<std::string>{partial_name(name)});
    EXPECT_EQ(folder_entries(destination), std::vector<std::string>{name});
    EXPECT_EQ(summary->pdf_path, summary->folder / "Messages.pdf");
    EXPECT_EQ(run_command("cd " + quoted(summary->folder) + " && sha256sum -c SHA256SUMS 2>&1 | grep -vc ': OK$'"), "0\n");

    // A hidden folder left by an earlier run takes its name out of use.
    fs::create_directory(destination / partial_name(name + " (2)"));
    auto next = sample.run(destination);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->folder.filename().string(), name + " (3)");
}

// Killed part-way, as by a crash or a forced quit: a folder under a
// package's name would pass for a finished package.
TEST(Export, AProcessKilledPartWayLeavesOnlyAHiddenFolder) {
    Sample sample;
    const fs::path destination = sample.dir / "out";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The attachments are copied, the PDF is not written yet.
        sample.progress = [](ExportProgress p) {
            if (p.phase == ExportPhase::Layout)
                ::raise(SIGKILL);
        };
        (void)sample.run(destination);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<std::string> entries = folder_entries(destination);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].starts_with(".Ana ") && entries[0].ends_with(".partial")) << entries[0];
    EXPECT_EQ(folder_entries(destination / entries[0]), std::vector<std::string>{"Attachments"});
}

TEST(Export, DestinationsThatWouldDamageTheEvidenceAreRefusedBeforeAnythingIsWritten) {
    Sample sample;
    const fs::path backup = sample.conversation.backup;
    const fs::path work_root = sample.session->work_dir().parent_path();
    fs::create_directory_symlink(backup, sample.dir / "into-backup");
    fs::create_directory_symlink(backup.parent_path(), sample.dir / "above-backup");
    fs::create_symlink(sample.dir / "nowhere", sample.dir / "dangling");
    const std::string inside_backup = "cannot export into the backup folder or a folder inside it";
    const std::string inside_work = "cannot export into the work folder, which is emptied at every start";
    struct Case {
        fs::path destination;
        std::string text;
    };
    const Case cases[] = {
        {backup, inside_backup},
        {backup / "new" / "deeper", inside_backup},
        {backup / ".." / backup.filename() / "x", inside_backup},
        {sample.dir / "into-backup" / "out", inside_backup},
        {sample.dir / "above-backup" / backup.filename() / "out", inside_backup},
        {work_root, inside_work},
        {sample.session->work_dir() / "out", inside_work},
        {sample.dir / "dangling", "the destination " + (sample.dir / "dangling").string() + " is a broken link"},
        {sample.dir / "dangling" / "below", "the destination " + (sample.dir / "dangling").string() + " is a broken link"},
        // Nothing to write into, or a place that depends on the process's
        // working folder.
        {"", "the destination \"\" is not an absolute path"},
        {"relative-out/x", "the destination \"relative-out/x\" is not an absolute path"},
    };
    const auto backup_before = run_command("find " + quoted(backup) + " | sort");
    for (const Case& c : cases) {
        auto summary = sample.run(c.destination);
        ASSERT_FALSE(summary) << c.destination;
        EXPECT_EQ(summary.error(), error::Error::io(c.text)) << c.destination;
    }
    EXPECT_EQ(run_command("find " + quoted(backup) + " | sort"), backup_before);
    EXPECT_FALSE(fs::exists(sample.dir / "nowhere"));
    EXPECT_FALSE(fs::exists(work_root / "out"));
    EXPECT_FALSE(fs::exists("relative-out"));
    // Beside the backup folder is fine.
    auto beside = sample.run(backup.parent_path() / "exports");
    EXPECT_TRUE(beside) << beside.error();
}

// A second path to the backup folder or the work folder, as a bind mount
// makes one, names another folder but is the same one: a package written
// through it lands inside the evidence or in the folder emptied at start.
// A bind mount of a folder inside them is no second path to the folder
// itself, yet it leads inside it all the same. The mounts live in a child's
// private mount namespace.
TEST(Export, ABindMountOfTheBackupOrTheWorkFolderIsRefusedToo) {
    Sample sample;
    const fs::path backup = sample.conversation.backup;
    const fs::path work_root = sample.session->work_dir().parent_path();
    const fs::path mounts = sample.dir / "mounts";
    for (const char* name : {"backup", "backups", "work", "in-backup", "session"})
        fs::create_directories(mounts / name);
    fs::path backup_subfolder;
    for (const auto& entry : fs::directory_iterator(backup))
        if (entry.is_directory())
            backup_subfolder = entry.path();
    ASSERT_FALSE(backup_subfolder.empty()) << "the sample backup has no folder inside it";
    const fixtures::Bind binds[] = {
        {backup, mounts / "backup"},
        {backup.parent_path(), mounts / "backups"},
        {work_root, mounts / "work"},
        {backup_subfolder, mounts / "in-backup"},
        {sample.session->work_dir(), mounts / "session"},
    };
    const std::string inside_backup = error::Error::io("cannot export into the backup folder or a folder inside it").display();
    const std::string inside_work =
        error::Error::io("cannot export into the work folder, which is emptied at every start").display();
    struct Case {
        fs::path destination;
        std::string outcome;  // "exported" or the error's text
    };
    const std::vector<Case> cases = {
        {mounts / "backup", inside_backup},
        {mounts / "backup" / "new" / "deeper", inside_backup},
        // The folder above the backup mounted elsewhere: the backup is
        // reached by another path as an ancestor of the destination.
        {mounts / "backups" / backup.filename() / "out", inside_backup},
        {mounts / "work", inside_work},
        {mounts / "work" / sample.session->work_dir().filename() / "out", inside_work},
        // A folder inside the backup or the session's folder mounted
        // elsewhere: no part of the path is the backup or the work folder.
        {mounts / "in-backup", inside_backup},
        {mounts / "in-backup" / "new", inside_backup},
        {mounts / "session", inside_work},
        {mounts / "session" / "out", inside_work},
        // Beside the backup, through the same mount, is fine.
        {mounts / "backups" / "exports", "exported"},
    };
    const auto backup_before = run_command("find " + quoted(backup) + " | sort");
    const auto session_before = folder_entries(sample.session->work_dir());

    const fixtures::PrivateMountsRun run = fixtures::with_private_mounts(binds, [&] {
        return with_session_opened_here(sample, [&] {
            std::string report;
            for (const Case& c : cases) {
                auto summary = sample.run(c.destination);
                report += (summary ? std::string("exported") : summary.error().display()) + "\n";
            }
            return report;
        });
    });
    if (run.outcome == fixtures::PrivateMountsRun::Outcome::NoMounts)
        GTEST_SKIP() << "no bind mounts here: " << run.text;
    ASSERT_EQ(run.outcome, fixtures::PrivateMountsRun::Outcome::Ran) << run.text;

    std::istringstream lines(run.text);
    for (const Case& c : cases) {
        std::string outcome;
        std::getline(lines, outcome);
        EXPECT_EQ(outcome, c.outcome) << c.destination;
    }
    EXPECT_EQ(run_command("find " + quoted(backup) + " | sort"), backup_before);
    EXPECT_EQ(folder_entries(work_root), std::vector<std::string>{sample.session->work_dir().filename().string()});
    EXPECT_EQ(folder_entries(sample.session->work_dir()), session_before);
}

// The backup folder is the one the session opened: a mount laid over its
// path later does not hide a bind mount of a folder inside it.
TEST(Export, AMountOverTheBackupsPathAfterTheSessionOpenedHidesNothing) {
    Sample sample;
    const fs::path backup = sample.conversation.backup;
    fs::path backup_subfolder;
    for (const auto& entry : fs::directory_iterator(backup))
        if (entry.is_directory())
            backup_subfolder = entry.path();
    ASSERT_FALSE(backup_subfolder.empty()) << "the sample backup has no folder inside it";
    fs::create_directories(sample.dir / "in-backup");
    const fixtures::Bind binds[] = {{backup_subfolder, sample.dir / "in-backup"}};
    const auto backup_before = run_command("find " + quoted(backup) + " | sort");
    const fixtures::PrivateMountsRun run = fixtures::with_private_mounts(binds, [&] {
        return with_session_opened_here(sample, [&]() -> std::string {
            if (::mount("tmpfs", backup.c_str(), "tmpfs", 0, nullptr) != 0)
                return std::string("tmpfs: ") + std::strerror(errno);
            auto summary = sample.run(sample.dir / "in-backup" / "new");
            return summary ? std::string("exported") : summary.error().display();
        });
    });
    if (run.outcome == fixtures::PrivateMountsRun::Outcome::NoMounts)
        GTEST_SKIP() << "no bind mounts here: " << run.text;
    ASSERT_EQ(run.outcome, fixtures::PrivateMountsRun::Outcome::Ran) << run.text;
    EXPECT_EQ(run.text, error::Error::io("cannot export into the backup folder or a folder inside it").display());
    EXPECT_EQ(run_command("find " + quoted(backup) + " | sort"), backup_before);
}

// The export reads the session's copy of the Messages database in several
// passes; a copy changed between them gave a PDF and a CSV that disagree,
// under checksums that pass.
TEST(Export, ACopyOfTheDatabaseChangedDuringTheExportFailsIt) {
    Sample sample;
    const fs::path destination = sample.dir / "out";
    const fs::path copy = sample.session->work_dir() / "sms.db";
    sample.progress = [&](ExportProgress p) {
        if (p.phase != ExportPhase::Writing)
            return;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE message SET text = 'TAMPERED ' || text WHERE text IS NOT NULL", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    auto summary = sample.run(destination);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), error::Error::io("the Messages database copied from the backup changed after it was "
                                                "opened; open the backup again"));
    EXPECT_EQ(folder_entries(destination), std::vector<std::string>{});
}

// Keeps SQLite's page cache small for as long as it lives, as it is against
// a real phone's Messages database (several hundred megabytes): a test's
// small database stays whole in the cache, where a change goes unseen.
class SmallPageCache {
public:
    SmallPageCache() : previous_(sqlite3_soft_heap_limit64(16 * 1024)) {}
    ~SmallPageCache() { sqlite3_soft_heap_limit64(previous_); }
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    sqlite3_int64 previous_;
};

// The passes of an export read the session's copy again and again: a change
// in the middle is met by a read that fails part-way (a row gone, pages that
// no longer fill as planned), or by none, and then by the check at the end.
// Wherever it lands, the export gives the change as the reason.
TEST(Export, ACopyChangedAtAnyPointOfTheExportIsTheReasonGiven) {
    constexpr std::size_t kMessages = 600;
    fixtures::TempDir dir("export-changed");
    const auto conversation = fixtures::write_large_conversation(dir / "source", {.messages = kMessages, .pictures = 8});
    const SmallPageCache small_cache;
    auto first = [](ExportPhase phase) { return [phase](const ExportProgress& p) { return p.phase == phase; }; };
    auto past_half = [](ExportPhase phase) {
        return [phase](const ExportProgress& p) { return p.phase == phase && p.done > 0 && 2 * p.done >= p.total; };
    };
    auto two_pages_drawn = [](const ExportProgress& p) {
        return p.phase == ExportPhase::Writing && p.done == 2 * Job::kUnitsPerPageDrawn;
    };
    const std::string drop_rows = "DELETE FROM message WHERE ROWID % 3 = 0";
    const std::string longer_texts = "UPDATE message SET text = text || ' ' || text WHERE text IS NOT NULL";
    struct Point {
        const char* name;
        std::function<bool(const ExportProgress&)> reached;
        std::string change;
    };
    const Point points[] = {
        {"before the first read", first(ExportPhase::Reading), drop_rows},
        {"halfway through the attachments", past_half(ExportPhase::Attachments), longer_texts},
        {"halfway through the layout", past_half(ExportPhase::Layout), drop_rows},
        {"after two pages of the PDF", two_pages_drawn, longer_texts},
        {"after two pages of the PDF", two_pages_drawn, drop_rows},
        // The PDF is finished; the CSV's rows come next.
        {"as the CSV starts",
         [](const ExportProgress& p) { return p.phase == ExportPhase::Writing && p.done == p.total - kMessages; },
         longer_texts},
        {"before the last check", first(ExportPhase::Verifying), drop_rows},
    };
    const error::Error changed = error::Error::io(
        "the Messages database copied from the backup changed after it was opened; open the backup again");
    for (const Point& point : points) {
        auto session = Session::open(conversation.backup, std::nullopt, dir / "work");
        ASSERT_TRUE(session) << session.error();
        const fs::path copy = (*session)->work_dir() / "sms.db";
        ExportOptions options;
        options.conversation_id = conversation.chat;
        options.time_zone = "America/New_York";
        bool changed_now = false;
        const ProgressCallback progress = [&](ExportProgress p) {
            if (changed_now || !point.reached(p))
                return;
            changed_now = true;
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, point.change.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        };
        const std::atomic<bool> cancel{false};
        const fs::path destination = dir / "out";
        auto summary = export_(**session, options, destination, nullptr, progress, cancel);
        ASSERT_TRUE(changed_now) << point.name;
        ASSERT_FALSE(summary) << point.name << ": " << point.change;
        EXPECT_EQ(summary.error(), changed) << point.name << ": " << point.change;
        EXPECT_EQ(folder_entries(destination), std::vector<std::string>{}) << point.name;
    }
}

// The writing phase's bar moves with the work and ends full: every page
// drawn counts the same, the finished file the rest of the PDF's units, and
// the CSV's rows follow a few at a time up to the total, at every size
// around the CSV's reports and its reads of 1,024 messages at a time.
TEST(Export, WritingCountsItsWorkEvenlyUpToItsTotal) {
    for (const std::size_t messages : {1, 66, 1024, 1025, 5000}) {
        SCOPED_TRACE(messages);
        fixtures::TempDir dir("export-writing");
        const auto conversation =
            fixtures::write_large_conversation(dir / "source", {.messages = messages, .pictures = 0});
        auto session = Session::open(conversation.backup, std::nullopt, dir / "work");
        ASSERT_TRUE(session) << session.error();
        ExportOptions options;
        options.conversation_id = conversation.chat;
        options.time_zone = "America/New_York";
        std::vector<ExportProgress> writing;
        const ProgressCallback progress = [&](ExportProgress p) {
            if (p.phase == ExportPhase::Writing)
                writing.push_back(p);
        };
        const std::atomic<bool> cancel{false};
        auto summary = export_(**session, options, dir / "out", nullptr, progress, cancel);
        ASSERT_TRUE(summary) << summary.error();
        const std::uint64_t drawing = Job::kUnitsPerPageDrawn * summary->pages;
        const std::uint64_t pdf = drawing + Job::kUnitsPerPageFinished * summary->pages;
        ASSERT_FALSE(writing.empty());
        const std::uint64_t total = writing.front().total;
        EXPECT_GE(total, pdf + Job::kUnitsPerRow * messages);
        EXPECT_EQ(writing.front().done, 0u);
        EXPECT_EQ(writing.back().done, total);
        bool pdf_reported = false;
        for (std::size_t i = 1; i < writing.size(); ++i) {
            SCOPED_TRACE(writing[i].done);
            ASSERT_EQ(writing[i].total, total);
            ASSERT_GT(writing[i].done, writing[i - 1].done);
            const std::uint64_t step = writing[i].done - writing[i - 1].done;
            if (writing[i].done <= drawing)
                EXPECT_EQ(step, Job::kUnitsPerPageDrawn);
            pdf_reported = pdf_reported || writing[i].done == pdf;
            if (writing[i].done > pdf)
                EXPECT_LE(step, Job::kRowsPerReport * Job::kUnitsPerRow);
        }
        EXPECT_TRUE(pdf_reported);
    }
}

TEST(Export, WithoutCopiesPreviewsStayInTheSessionFolder) {
    Sample sample;
    sample.options.copy_attachments = false;
    RecordingPreviewer previewer;
    auto summary = sample.run(sample.dir / "out", &previewer);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(folder_entries(summary->folder),
              (std::vector<std::string>{"Export Report.txt", "Messages.csv", "Messages.pdf", "SHA256SUMS"}));
    ASSERT_EQ(previewer.paths.size(), 1u);
    EXPECT_TRUE(previewer.existed[0]);
    const std::string preview = previewer.paths[0].string();
    EXPECT_TRUE(preview.starts_with(sample.session->work_dir().string())) << preview;
    EXPECT_FALSE(fs::exists(previewer.paths[0]));
    EXPECT_EQ(summary->attachments_included, 1u);
    const std::string sums = testing::read_file(summary->folder / "SHA256SUMS");
    EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 3);
}

// A conversation with 20 pictures, named IMG_0.JPG to IMG_19.JPG in their
// order, and a previewer that gives picture k a preview 100 + k pixels wide.
// The first picture's preview is held back until three others were asked
// (or a while has passed, on a machine of one core), so that pictures end
// out of their order.
struct ManyPictures {
    static constexpr std::size_t kPictures = 20;

    ManyPictures() : dir("export-pictures") {
        conversation = fixtures::write_large_conversation(dir / "source", {.messages = 100, .pictures = kPictures});
        session = Session::open(conversation.backup, std::nullopt, dir / "work").value();
        options.conversation_id = conversation.chat;
        options.time_zone = "America/New_York";
    }

    class Previewer : public ImagePreviewer {
    public:
        std::optional<std::vector<std::uint8_t>> preview_jpeg(const fs::path& path, std::uint32_t) override {
            const std::string name = path.filename().string();
            const int k = std::stoi(name.substr(name.find("IMG_") + 4));
            {
                std::unique_lock lock(mutex);
                ++asked;
                changed.notify_all();
                if (k == 0)
                    changed.wait_for(lock, std::chrono::seconds(5), [&] { return asked >= 4; });
            }
            if (on_ask)
                on_ask(k);
            return fixtures::jpeg_picture(static_cast<std::uint32_t>(100 + k), 60, 30, 160, 90);
        }
        std::mutex mutex;
        std::condition_variable changed;
        int asked = 0;
        std::function<void(int)> on_ask;
    };

    Result<ExportSummary> run(const fs::path& destination) {
        return export_(*session, options, destination, &previewer, progress, cancel);
    }

    fixtures::TempDir dir;
    fixtures::SampleConversation conversation;
    std::unique_ptr<Session> session;
    ExportOptions options;
    Previewer previewer;
    std::vector<ExportProgress> reports;
    ProgressCallback progress = [this](ExportProgress p) { reports.push_back(p); };
    std::atomic<bool> cancel{false};
};

// Attachments are handled side by side, yet each exhibit keeps its place:
// the copies, the labels, the pictures in the PDF and the progress reports
// are in the attachments' order.
TEST(Export, PicturesHandledSideBySideKeepTheirOrder) {
    ManyPictures sample;
    auto summary = sample.run(sample.dir / "out");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->attachments_included, ManyPictures::kPictures);

    std::vector<std::string> copies;
    std::string widths;
    for (std::size_t k = 0; k < ManyPictures::kPictures; ++k) {
        copies.push_back(fmt::format("ATT-{:04} IMG_{}.JPG", k + 1, k));
        widths += std::to_string(100 + k) + " ";
    }
    EXPECT_EQ(folder_entries(summary->folder / "Attachments"), copies);
    // pdfimages lists the images in the order they are drawn, width in the
    // fourth column; the emoji of reactions are the narrower ones.
    const std::string listed = run_command("pdfimages -list " + quoted(summary->pdf_path) +
                                           " | awk 'NR > 2 && $4 >= 100 { printf \"%s \", $4 }'");
    EXPECT_EQ(listed, widths);
    const std::string report = testing::read_file(summary->folder / "Export Report.txt");
    std::size_t at = 0;
    for (const std::string& copy : copies) {
        const std::size_t found = report.find(copy.substr(0, 8), at);
        ASSERT_NE(found, std::string::npos) << copy;
        at = found + 1;
    }
    std::vector<ExportProgress> attachments;
    for (const ExportProgress& p : sample.reports)
        if (p.phase == ExportPhase::Attachments)
            attachments.push_back(p);
    ASSERT_EQ(attachments.size(), ManyPictures::kPictures + 1);
    for (std::size_t k = 0; k <= ManyPictures::kPictures; ++k)
        EXPECT_EQ(attachments[k].done, k);
}

// The first failure in the attachments' order ends the export with that
// failure, and cancelling ends it soon after; neither leaves a folder, and
// no attachment thread outlives the export.
TEST(Export, AFailingOrCancelledPictureEndsTheAttachmentsSideBySide) {
    ManyPictures sample;
    sample.previewer.on_ask = [](int k) {
        if (k == 5)
            throw std::runtime_error("the previewer failed on picture 5");
    };
    const fs::path failed = sample.dir / "failed";
    try {
        (void)sample.run(failed);
        ADD_FAILURE() << "the export did not fail";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "the previewer failed on picture 5");
    }
    EXPECT_EQ(folder_entries(failed), std::vector<std::string>{});

    std::atomic<int> asked_after_cancel = 0;
    sample.previewer.on_ask = [&](int k) {
        if (sample.cancel)
            ++asked_after_cancel;
        if (k == 3)
            sample.cancel = true;
    };
    const fs::path cancelled = sample.dir / "cancelled";
    auto summary = sample.run(cancelled);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().kind(), error::Kind::Cancelled);
    EXPECT_EQ(folder_entries(cancelled), std::vector<std::string>{});
    // Only pictures already under way on the other threads (three at most)
    // reach the previewer once the flag is set.
    EXPECT_LE(asked_after_cancel.load(), 3);
}

TEST(ExportNames, FolderNamesFitAndKeepTheDate) {
    const std::string date = "2025-03-04";
    EXPECT_EQ(export_folder_name("Ana: Trip/Plans", date, std::nullopt), "Ana_ Trip_Plans 2025-03-04");
    EXPECT_EQ(export_folder_name("Ana", date, "Exhibit A"), "Exhibit A - Ana 2025-03-04");
    EXPECT_EQ(export_folder_name("", date, std::nullopt), "attachment 2025-03-04");
    EXPECT_EQ(export_folder_name("Line\nbreak\x7F", date, std::nullopt), "Line_break_ 2025-03-04");
    EXPECT_EQ(export_folder_name("Ana \u202Egnirts", date, std::nullopt), "Ana _gnirts 2025-03-04");

    std::string long_title;
    while (long_title.size() < 400)
        long_title += "Ünïcödé ";  // two-byte characters: a cut could split one
    for (const auto& exhibit : {std::optional<std::string>(), std::optional<std::string>("Exhibit " + long_title)}) {
        const std::string name = export_folder_name(long_title, date, exhibit);
        EXPECT_LE(partial_name(name + " (999)").size(), 255u);
        EXPECT_TRUE(name.ends_with(" 2025-03-04"));
        EXPECT_EQ(name.find('\xC3', name.size() - 12), std::string::npos);  // no broken character before the date
        const std::string cut = name.substr(0, name.size() - 11);
        EXPECT_EQ(cut.back() == '\xC3', false);
    }
}

TEST(ExportNames, AttachmentFileNamesFitAndKeepTheExtension) {
    EXPECT_EQ(attachment_file_name("ATT-0001", "IMG_0001.JPG"), "ATT-0001 IMG_0001.JPG");
    EXPECT_EQ(attachment_file_name("ATT-0002", "a/b:c\n.txt"), "ATT-0002 a_b_c_.txt");
    // Shown as "photoexe.jpg" if the right-to-left override were kept.
    EXPECT_EQ(attachment_file_name("ATT-0003", "photo\u202Egpj.exe"), "ATT-0003 photo_gpj.exe");
    const std::string name = attachment_file_name("ATT-0003", std::string(300, 'x') + ".jpeg");
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.starts_with("ATT-0003 xxx"));
    EXPECT_TRUE(name.ends_with(".jpeg"));
}

TEST(ExportNames, PictureTest) {
    struct Case {
        std::optional<std::string> mime;
        std::string name;
        bool picture;
    };
    const Case cases[] = {
        {"image/heic", "x.bin", true},   {"Image/jpeg", "x.bin", false}, {"Image/jpeg", "x.JPG", true},
        {std::nullopt, "png", true},     {std::nullopt, "a.b.TIF", true}, {"video/quicktime", "a.mov", false},
        {std::nullopt, "jpeg.pdf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_picture(c.mime, c.name), c.picture) << c.mime.value_or("-") << " " << c.name;
}

}  // namespace
}  // namespace export_
