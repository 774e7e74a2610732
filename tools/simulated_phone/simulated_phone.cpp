// Runs a program beside a simulated iPhone, to watch the device side of the
// window by hand: in a mount namespace of its own, it serves the simulated
// usbmuxd at the socket the core always uses, with one phone that asks to be
// trusted once and then backs up the files of a backup folder, followed by
// filler files sent slowly. The program (the window) runs in the same
// namespace; the phone goes when the program ends.
//
//   simulated_phone [options] BACKUP_FOLDER -- PROGRAM [ARGUMENTS...]
//     --no-estimate    the phone gives no overall estimate
//     --stall          the last filler file stops half-way, the connection left open
//     --files N        filler files (default 60), in ten upload requests
//     --file-kib K     each filler file's size in KiB (default 512)
//     --pause-ms M     the pause after each 8 KiB block (default 2)
//
// Run it with a HOME of its own: the trust it grants lives only as long as it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simphone/backup_service.h"
#include "simphone/pairing.h"
#include "simphone/simphone.h"
#include "socket_folder/private_socket_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace simphone::backup;

constexpr const char* kUdid = "00008110-000E1C2A3B4D5F6A";

struct Options {
    bool estimate = true;
    bool stall = false;
    int files = 60;
    int fileKib = 512;
    int pauseMs = 2;
    fs::path backup;
    std::vector<char*> program;  // null-terminated
};

int usage() {
    std::fputs("usage: simulated_phone [--no-estimate] [--stall] [--files N] [--file-kib K] [--pause-ms M] "
               "BACKUP_FOLDER -- PROGRAM [ARGUMENTS...]\n",
               stderr);
    return 2;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    int i = 1;
    auto number = [&](int& into) {
        if (i + 1 >= argc) return false;
        char* end = nullptr;
        const long value = std::strtol(argv[++i], &end, 10);
        if (*argv[i] == '\0' || *end != '\0' || value < 0 || value > 1'000'000) return false;
        into = static_cast<int>(value);
        return true;
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--no-estimate") options.estimate = false;
        else if (arg == "--stall") options.stall = true;
        else if (arg == "--files") { if (!number(options.files)) return std::nullopt; }
        else if (arg == "--file-kib") { if (!number(options.fileKib)) return std::nullopt; }
        else if (arg == "--pause-ms") { if (!number(options.pauseMs)) return std::nullopt; }
        else if (options.backup.empty()) options.backup = arg;
        else return std::nullopt;
    }
    if (options.backup.empty() || i + 1 >= argc) return std::nullopt;
    options.program.assign(argv + i + 1, argv + argc);
    options.program.push_back(nullptr);
    return options;
}

std::vector<Step> script(const Options& options) {
    std::vector<Step> steps;
    auto estimate = [&](double percent) { return options.estimate ? std::optional(percent) : std::nullopt; };
    steps.push_back({Upload{simphone::files_of_folder(options.backup, kUdid)}, estimate(2)});
    const auto filler = std::make_shared<const std::string>(static_cast<std::size_t>(options.fileKib) * 1024, 'q');
    constexpr int kRequests = 10;
    int made = 0;
    for (int request = 0; request < kRequests; ++request) {
        Upload upload;
        upload.pause = std::chrono::milliseconds(options.pauseMs);
        const int until = options.files * (request + 1) / kRequests;
        for (; made < until; ++made) {
            File file{std::string(kUdid) + "/zz/filler-" + std::to_string(made)};
            file.shared_content = filler;
            upload.files.push_back(std::move(file));
        }
        const bool last = request + 1 == kRequests;
        if (last && options.stall && !upload.files.empty()) {
            File& stalled = upload.files.back();
            stalled.shared_content = std::make_shared<const std::string>(filler->substr(0, filler->size() / 2));
            stalled.end = FileEnd::stalled;
        }
        if (!upload.files.empty()) steps.push_back({std::move(upload), estimate(2 + 97.0 * (request + 1) / kRequests)});
    }
    steps.push_back({Finish{0, std::nullopt}, std::nullopt});
    return steps;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) return usage();
    // Before any thread: the namespace is the calling thread's alone.
    if (const auto why = socket_folder::make_socket_folder_private(socket_folder::kUsbmuxdSocket)) {
        std::fprintf(stderr, "simulated_phone: no private folder for the usbmuxd socket: %s\n", why->c_str());
        return 1;
    }
    simphone::Simulator sim(socket_folder::kUsbmuxdSocket);
    sim.with_phone(kUdid, [](simphone::Phone& phone) { simphone::set_sample_details(phone); });
    sim.add_entry({8, kUdid, "USB"});
    const auto pairing = simphone::enable_pairing(sim, kUdid, {.pending = 2});
    const auto backups = simphone::enable_backup_service(sim, kUdid, script(*options));

    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        // Only what is safe between fork and exec in a process with threads.
        ::execvp(options->program[0], options->program.data());
        constexpr char kCannotRun[] = "simulated_phone: cannot run the program\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kCannotRun, sizeof kCannotRun - 1);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
