/*
 * Builds a fontconfig configuration from three pieces of XML and a short list of font files, and a
 * typesetter on top of it. The files are checked first, then the XML is loaded, then the files are
 * added, and the first failure ends the work with a message. The typesetter function borrows the
 * configuration only while it constructs the typesetter.
 */
#include "export/pdf/fixed_fonts.h"

#include <unistd.h>

#include <utility>

#include <fontconfig/fontconfig.h>

#include "export/pdf/export_fonts.h"
#include "export/pdf/typesetter.h"

namespace pdf {

namespace {

// File and package.
constexpr std::pair<const char*, const char*> kFiles[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "fonts-noto-core"},
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "fonts-noto-color-emoji"},
};

// The generic families in terms of the fixed files only. Italic text is
// DejaVu Sans slanted (the face rules): its own italic comes with a package
// a fresh machine does not have.
constexpr const char* kGenerics = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>sans-serif</family>
    <prefer><family>DejaVu Sans</family><family>Noto Sans Arabic</family><family>Noto Color Emoji</family></prefer>
  </alias>
  <alias binding="same">
    <family>monospace</family>
    <prefer><family>DejaVu Sans Mono</family><family>DejaVu Sans</family><family>Noto Sans Arabic</family><family>Noto Color Emoji</family></prefer>
  </alias>
</fontconfig>
)";

bool load(FcConfig* config, const char* xml) {
    return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml), FcTrue);
}

}  // namespace

std::expected<FcConfig*, std::string> fixed_font_config() {
    // Checked before the configuration exists, so this return has nothing to release, and the
    // message can name the file and its package, which the plain true or false of the later
    // fontconfig calls could not.
    for (const auto& [file, package] : kFiles)
        if (::access(file, R_OK) != 0)
            return std::unexpected(std::string("the tests' font file ") + file + " (package " + package +
                                   ") is missing or unreadable");
    FcConfig* config = FcConfigCreate();
    if (!config) return std::unexpected(std::string("fontconfig could not make a configuration"));
    // The && chain stops at the first piece that fails to parse, and the loop below carries ok
    // along, so no font file is added after a failure.
    bool ok = load(config, generic_family_aliases()) && load(config, kGenerics) && load(config, face_rules());
    for (const auto& [file, package] : kFiles)
        ok = ok && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
    if (!ok) {
        FcConfigDestroy(config);
        return std::unexpected(std::string("fontconfig could not load the tests' fonts"));
    }
    return config;
}

std::expected<Typesetter, std::string> fixed_typesetter() {
    auto config = fixed_font_config();
    if (!config) return std::unexpected(config.error());
    Typesetter typesetter(*config);
    // Gives back the one reference that fixed_font_config handed over, after the constructor has
    // used it.
    FcConfigDestroy(*config);
    return typesetter;
}

}  // namespace pdf
