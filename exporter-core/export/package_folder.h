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

#include "base/descriptor.h"
#include "base/result.h"
#include "export/destination.h"

namespace export_ {

// The hidden name under which the package `name` is written.
std::string partial_name(std::string_view name);

// Everything of the package is made through the folders opened here: the
// destination as open_destination judged it, and the hidden folder, judged
// again once opened. What was checked is what is written, whatever is
// mounted or linked over their paths meanwhile.
class PackageFolder {
public:
    // Opens the destination with open_destination (creating its missing
    // folders), then creates the hidden folder of the first of `name`,
    // "{name} (2)" ... "{name} (999)" for which neither the name nor its
    // hidden folder exists yet, and checks it with check_folder (removing it
    // when refused). Io "could not choose an export folder name" when all
    // are taken.
    static Result<PackageFolder> create(const std::filesystem::path& destination, const std::string& name,
                                        const GuardedFolders& guarded);

    PackageFolder(PackageFolder&& other) noexcept;
    PackageFolder& operator=(PackageFolder&&) = delete;
    PackageFolder(const PackageFolder&) = delete;
    // Removes the hidden folder with everything in it unless finished,
    // ignoring errors: also when an exception unwinds through its owner.
    ~PackageFolder();

    // The path through which the package is written: the hidden folder as
    // it was opened (this process's link to its descriptor), not its name,
    // which could lead elsewhere by the time a file is made.
    const std::filesystem::path& partial() const { return through_; }

    // Flushes the files written to the disk and gives the folder its name
    // (the next free number when the name was taken meanwhile); the
    // package's final path.
    Result<std::filesystem::path> finish();

private:
    PackageFolder(std::filesystem::path destination, files::Descriptor folder, std::string name, int number,
                  std::string hidden, files::Descriptor partial);

    std::filesystem::path destination_;  // as the caller named it, for the final path
    files::Descriptor folder_;           // the destination, opened
    std::string name_;
    int number_ = 1;  // of the name chosen: 1 for the name itself, else its "(n)"
    std::string hidden_;         // the hidden folder's name in the destination; empty once finished
    files::Descriptor partial_;  // the hidden folder, opened
    std::filesystem::path through_;
};

}  // namespace export_
