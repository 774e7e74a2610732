#include "export/pdf/export_fonts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include "base/descriptor.h"
#include "export/pdf/typesetter.h"

namespace pdf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFontsFolder = "/usr/share/fonts/";

constexpr const char* kFaceRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match>
    <test name="lang"><string>und-zsye</string></test>
    <test qual="all" name="color" compare="not_eq"><bool>true</bool></test>
    <test qual="all" name="color" compare="not_eq"><bool>false</bool></test>
    <edit name="color" mode="append"><bool>true</bool></edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix>
          <name>pixelsizefixupfactor</name> <double>0</double>
          <double>0</double> <name>pixelsizefixupfactor</name>
        </matrix>
      </times>
    </edit>
    <edit name="size" mode="assign">
      <divide><name>size</name><name>pixelsizefixupfactor</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix>
      </times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
    <edit name="embolden" mode="assign"><bool>false</bool></edit>
  </match>
</fontconfig>
)";

// The CJK faces in the order they are tried: one face draws all of a
// text's Chinese, Japanese and Korean, whatever the machine's language.
constexpr std::array<std::string_view, 5> kCjkSans = {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK HK",
                                                      "Noto Sans CJK JP", "Noto Sans CJK KR"};

// Where a family stands in the order in which faces are tried for a
// character: the main face, the other sans-serif faces of its design (one
// a script), DejaVu Sans for the symbols they lack, the colour emoji, and
// only then the CJK faces, so that a symbol those have as well never loads
// them; everything else after that, by name.
int rank(std::string_view family) {
    if (family == "Noto Sans") return 0;
    const auto cjk = std::find(kCjkSans.begin(), kCjkSans.end(), family);
    if (cjk != kCjkSans.end()) return 4 + static_cast<int>(cjk - kCjkSans.begin());
    if (family.find("CJK") != std::string_view::npos) return 10;
    if (family.starts_with("Noto Sans ")) return 1;
    if (family == "DejaVu Sans") return 2;
    if (family == "Noto Color Emoji") return 3;
    return 11;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Only these files are taken from the folders that hold them: another
// package's faces in the same folder are left out.
std::string file_selection(const std::vector<fs::path>& files) {
    std::string xml = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <selectfont>
    <acceptfont>
)";
    for (const fs::path& file : files) xml += "      <glob>" + escaped(file.string()) + "</glob>\n";
    xml += R"(    </acceptfont>
    <rejectfont><glob>*</glob></rejectfont>
  </selectfont>
</fontconfig>
)";
    return xml;
}

// The families of the configuration's faces, in the order they are tried.
std::vector<std::string> families_in_order(FcConfig* config) {
    std::set<std::string> names;
    if (FcFontSet* set = FcConfigGetFonts(config, FcSetApplication)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                names.insert(reinterpret_cast<const char*>(family));
        }
    }
    std::vector<std::string> ordered(names.begin(), names.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return ordered;
}

// The generic families in terms of these families alone. The layout engine
// asks for "emoji" for text it shows as emoji: the colour face, before the
// symbol faces that have black-and-white forms of some emoji.
std::string family_order(const std::vector<std::string>& families) {
    std::string list;
    for (const std::string& family : families) list += "<family>" + escaped(family) + "</family>";
    return R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>sans-serif</family><prefer>)" +
           list + R"(</prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family>)" +
           list + R"(</prefer></alias>
  <alias binding="same"><family>emoji</family><prefer><family>Noto Color Emoji</family>)" +
           list + R"(</prefer></alias>
</fontconfig>
)";
}

bool load(FcConfig* config, const std::string& xml) {
    return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
}

bool is_font_file(std::string_view path) {
    if (!path.starts_with(kFontsFolder)) return false;
    // Names a glob would read as a pattern are not taken.
    if (path.find_first_of("*?[") != std::string_view::npos) return false;
    return path.ends_with(".ttf") || path.ends_with(".otf") || path.ends_with(".ttc");
}

// Nothing, or why the file cannot be read as a font.
std::optional<std::string> unreadable(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    files::Descriptor owned(fd);
    char head[4];
    const ssize_t got = ::read(fd, head, sizeof head);
    if (got < 0) return std::string(std::strerror(errno));
    if (got < static_cast<ssize_t>(sizeof head)) return std::string("too short to be a font");
    return std::nullopt;
}

}  // namespace

Result<ExportFonts> ExportFonts::locate(const fs::path& package_lists) {
    ExportFonts fonts;
    for (const std::string_view package : kExportFontPackages) {
        const fs::path list = package_lists / (std::string(package) + ".list");
        std::ifstream in(list);
        if (!in)
            return fail(error::Error::not_found("the PDF's fonts: package " + std::string(package) +
                                                " is not installed (no " + list.string() + ")"));
        std::size_t found = 0;
        for (std::string line; std::getline(in, line);) {
            if (!is_font_file(line)) continue;
            if (const auto why = unreadable(line))
                return fail(error::Error::not_found("the PDF's font file " + line + " (package " +
                                                    std::string(package) + ") cannot be read: " + *why));
            fonts.files_.emplace_back(line);
            ++found;
        }
        if (found == 0)
            return fail(error::Error::not_found("the PDF's fonts: package " + std::string(package) +
                                                " lists no font file in " + list.string()));
    }
    return fonts;
}

Result<FcConfig*> ExportFonts::config() const {
    const auto failed = [] { return fail(error::Error::format("the PDF's font configuration could not be made")); };
    FcConfig* config = FcConfigCreate();
    if (!config) return failed();
    bool ok = load(config, file_selection(files_));
    std::set<fs::path> folders;
    for (const fs::path& file : files_) folders.insert(file.parent_path());
    for (const fs::path& folder : folders)
        ok = ok && FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
    ok = ok && load(config, generic_family_aliases()) && load(config, family_order(families_in_order(config))) &&
         load(config, kFaceRules);
    if (!ok) {
        FcConfigDestroy(config);
        return failed();
    }
    return config;
}

Result<Typesetter> ExportFonts::typesetter() const {
    FcConfig* made = TRY(config());
    Typesetter typesetter(made);
    FcConfigDestroy(made);
    return typesetter;
}

Result<Typesetter> export_typesetter() {
    const ExportFonts fonts = TRY(ExportFonts::locate());
    return fonts.typesetter();
}

const char* face_rules() { return kFaceRules; }

}  // namespace pdf
