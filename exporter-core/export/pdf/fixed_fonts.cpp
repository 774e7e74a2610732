#include "export/pdf/fixed_fonts.h"

#include <fontconfig/fontconfig.h>

#include "export/pdf/typesetter.h"

namespace pdf {

namespace {

constexpr const char* kFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

// The generic families in terms of the fixed files only.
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
  <!-- As Debian's own configuration does: text the layout engine marks as
       emoji asks for a colour font, and a bitmap font is scaled to the size
       asked for instead of being used at the size of its strike. -->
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
</fontconfig>
)";

}  // namespace

FcConfig* fixed_font_config() {
    FcConfig* config = FcConfigCreate();
    if (!config) return nullptr;
    bool ok = FcConfigParseAndLoadFromMemory(
                  config, reinterpret_cast<const FcChar8*>(generic_family_aliases()), FcTrue) &&
              FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kGenerics),
                                             FcTrue);
    for (const char* file : kFiles)
        ok = ok && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
    if (!ok) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

}  // namespace pdf
