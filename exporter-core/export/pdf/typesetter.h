// Lays styled text out into lines at a width, over Pango, HarfBuzz and
// fontconfig.
//
// The default family list is "system-ui, sans-serif" and the monospaced one
// "ui-monospace, Menlo, Consolas, monospace"; the generic names are resolved
// by an alias file shipped with this module and the configuration the
// typesetter is given. Line height is 1.28 times each run's size; a word
// wider than the line is broken between grapheme clusters, never with an
// added hyphen. Characters the chosen family lacks come from the
// configuration's other faces. A grapheme cluster of more than 64
// characters (a letter under thousands of accents) is shaped in pieces of
// 64, which bounds its cost; it is still one cluster for line breaking, and
// every character of it stays in the text.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <span>

#include "export/pdf/layout.h"

extern "C" {
typedef struct _FcConfig FcConfig;
}

namespace pdf {

class Typesetter {
public:
    // Over the fonts of `config` (a reference is taken): the export's own
    // faces (`ExportFonts`), or the tests' fixed ones.
    explicit Typesetter(FcConfig* config);
    ~Typesetter();
    Typesetter(Typesetter&&) noexcept;
    Typesetter& operator=(Typesetter&&) noexcept;

    // Lays the spans out as one text with lines no wider than
    // max(width, 1) points (unless a single cluster is). Never fails. The
    // text's source is the spans' texts, each made drawable first
    // (`drawable_text`).
    // With `max_lines`, only the first lines are laid out, the same as
    // those of the whole text: a page header shows one line of a title of
    // any length, at the cost of that line alone.
    Text spans(std::span<const Span> spans, float width,
               std::size_t max_lines = std::numeric_limits<std::size_t>::max());

private:
    struct State;
    class Setting;
    std::unique_ptr<State> state_;
};

// The fontconfig rules that map "system-ui", "ui-monospace", "Menlo" and
// "Consolas" onto the generic families; the text of the shipped alias file.
const char* generic_family_aliases();

}  // namespace pdf
