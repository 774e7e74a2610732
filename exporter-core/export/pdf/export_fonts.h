// The faces the export draws with: the font files of the Debian packages
// the project installs for it, and nothing else. Neither the user's font
// rules nor the other fonts a machine has take part, so one conversation
// gives the same PDF on every machine that has these packages.
//
// The files are those the packages' own lists (dpkg's) name; the order in
// which faces are tried for a character is fixed here (see the .cpp), never
// left to a machine's rules. The CJK faces are large: they are only read
// when a text has characters no face before them has.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "export/pdf/typesetter.h"

extern "C" {
typedef struct _FcConfig FcConfig;
}

namespace pdf {

// The packages whose faces the PDF draws with; scripts/install-deps
// installs each of them.
inline constexpr std::array<std::string_view, 4> kExportFontPackages = {
    "fonts-noto-core", "fonts-dejavu-core", "fonts-noto-color-emoji", "fonts-noto-cjk"};

class ExportFonts {
public:
    // The packages' font files, as the package lists in `package_lists`
    // name them. Fails, naming what is wrong, when a package is not
    // installed or one of its font files is missing or unreadable: an
    // export would otherwise draw its text as empty boxes.
    static Result<ExportFonts> locate(const std::filesystem::path& package_lists = "/var/lib/dpkg/info");

    // The font files, in the order the packages list them.
    const std::vector<std::filesystem::path>& files() const { return files_; }

    // A new fontconfig configuration over these files only (the caller
    // owns one reference; release it with FcConfigDestroy).
    Result<FcConfig*> config() const;

    // A typesetter over these faces.
    Result<Typesetter> typesetter() const;

private:
    std::vector<std::filesystem::path> files_;
};

// A typesetter over the export's faces, as `ExportFonts::locate` finds them.
Result<Typesetter> export_typesetter();

// The fontconfig rules both the export's and the tests' configurations
// use: text the layout engine marks as emoji asks for a colour face, a
// bitmap face is scaled to the size asked for, and a face without an
// italic is slanted for italic text.
const char* face_rules();

}  // namespace pdf
