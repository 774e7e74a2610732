// What a phone's backup service sends during a backup: device link messages
// and the raw file streams between them, fed to the backup engine in pieces
// (of a size taken from the input's length) with the real delegate writing
// into a folder of its own. Nothing may ever appear outside the phone's
// folder, and what the engine sends stays within a frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/backup_engine.h"
#include "device/backup_progress.h"

namespace {

namespace fs = std::filesystem;
using namespace device;

constexpr const char* kUdid = "UDID";

struct Root {
    fs::path path;
    Root() {
        std::string pattern = (fs::temp_directory_path() / "qv-fuzz-engine-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Root() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& root() {
    static Root instance;
    return instance.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t piece = 1 + size % 61;
    {
        ProgressDelegate delegate(BackupFolder(root(), kUdid),
                                  std::make_shared<const std::function<void(const Progress&)>>([](const Progress&) {}));
        BackupEngine engine(delegate, kUdid, std::string(kUdid));
        engine.start();
        std::size_t offset = 0;
        for (bool done = false; !done;) {
            switch (engine.step()) {
            case BackupEngine::Step::Send:
                if (engine.take_output().size() > kMaxFrameToPhone) std::abort();
                break;
            case BackupEngine::Step::NeedInput:
                if (offset == size) {
                    engine.end_of_input();
                } else {
                    const std::size_t n = std::min(piece, size - offset);
                    engine.feed(std::span(data + offset, n));
                    offset += n;
                }
                break;
            case BackupEngine::Step::Done: done = true; break;
            }
        }
        if (auto status = engine.take_result()) (void)final_status_error(*status);
    }

    std::error_code ignored;
    fs::remove_all(root() / kUdid, ignored);
    if (!fs::is_empty(root())) std::abort();  // written outside the phone's folder
    return 0;
}
