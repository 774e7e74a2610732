// The device backup the benchmarks play on the simulated phone: 2 GB in
// 10,000 files of 200 KiB, 1,000 files to an upload request, each request
// carrying the phone's overall estimate, then a successful finish. The files
// go into 256 folders under the phone's udid and share one body.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "simphone/backup_service.h"

namespace bench_device {

inline constexpr std::size_t kFiles = 10'000;
inline constexpr std::size_t kFileSize = 200 * 1024;
inline constexpr std::size_t kFilesPerRequest = 1'000;
inline constexpr std::uint64_t kBytes = std::uint64_t{kFiles} * kFileSize;

inline std::shared_ptr<const std::string> file_body() {
    std::string body(kFileSize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + i / 4099);
    return std::make_shared<const std::string>(std::move(body));
}

inline std::string file_name(std::size_t i) {
    char name[64];
    std::snprintf(name, sizeof name, "%02zx/%08zx", i % 256, i);
    return name;
}

inline std::vector<simphone::backup::Step> backup_script(const std::string& udid) {
    using namespace simphone::backup;
    auto body = file_body();
    std::vector<Step> script;
    for (std::size_t start = 0; start < kFiles; start += kFilesPerRequest) {
        Upload upload;
        upload.block = 64 * 1024;
        for (std::size_t i = start; i < start + kFilesPerRequest; ++i)
            upload.files.push_back(File{udid + "/" + file_name(i), {}, {}, body});
        script.push_back({std::move(upload), 100.0 * static_cast<double>(start + kFilesPerRequest) / kFiles});
    }
    script.push_back({Finish{0, std::nullopt}, std::nullopt});
    return script;
}

// The same backup made again: the phone sends only the first `changed` files,
// with a new body, in one upload request, then finishes.
inline std::vector<simphone::backup::Step> changed_files_script(const std::string& udid, std::size_t changed) {
    using namespace simphone::backup;
    auto body = std::make_shared<const std::string>(std::string(kFileSize, 'n'));
    Upload upload;
    upload.block = 64 * 1024;
    for (std::size_t i = 0; i < changed; ++i) upload.files.push_back(File{udid + "/" + file_name(i), {}, {}, body});
    return {{std::move(upload), 100.0}, {Finish{0, std::nullopt}, std::nullopt}};
}

}  // namespace bench_device
