// The folder of one export in its destination. It is written under a hidden
// temporary name, ".<name>.partial", and takes its own name only once
// everything in it is written and flushed to the disk, so that a folder
// under a package's name is always a finished package; a process killed
// part-way leaves only the hidden folder, which the application reports at
// its next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace export_ {

// The hidden name under which the package `name` is written.
std::string partial_name(std::string_view name);

class PackageFolder {
public:
    // Creates the destination with its missing parents, then the hidden
    // folder of the first of `name`, "{name} (2)" ... "{name} (999)" for
    // which neither the name nor its hidden folder exists yet. Io "could not
    // choose an export folder name" when all are taken.
    static Result<PackageFolder> create(const std::filesystem::path& destination, const std::string& name);

    PackageFolder(PackageFolder&& other) noexcept;
    PackageFolder& operator=(PackageFolder&&) = delete;
    PackageFolder(const PackageFolder&) = delete;
    // Removes the hidden folder with everything in it unless finished,
    // ignoring errors: also when an exception unwinds through its owner.
    ~PackageFolder();

    // Where the package is being written.
    const std::filesystem::path& partial() const { return partial_; }

    // Flushes the files written to the disk and gives the folder its name
    // (the next free number when the name was taken meanwhile); the
    // package's final path.
    Result<std::filesystem::path> finish();

private:
    PackageFolder(std::filesystem::path destination, std::string name, int number, std::filesystem::path partial)
        : destination_(std::move(destination)), name_(std::move(name)), number_(number), partial_(std::move(partial)) {}

    std::filesystem::path destination_;
    std::string name_;
    int number_ = 1;  // of the name chosen: 1 for the name itself, else its "(n)"
    std::filesystem::path partial_;
};

}  // namespace export_
