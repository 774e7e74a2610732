// The exhibit that an export is marked as, and how its label reads.
#pragma once

#include <optional>
#include <string>

namespace export_ {

struct ExhibitLabel {
    std::string label;                        // as the user typed it
    std::optional<std::string> affidavit_of;  // whose affidavit refers to it

    // The cleaned label: white space trimmed, a leading word "exhibit" (any
    // case, no space needed after it) removed, then straight and curly
    // double quotes stripped from both ends. May be empty.
    //   "A" -> A, "Exhibit 12" -> 12, "EXHIBIT “B-3”" -> B-3, "ExhibitC" -> C
    std::string designation() const;
    // "Exhibit {designation}".
    std::string title() const;

    bool operator==(const ExhibitLabel&) const = default;
};

}  // namespace export_
