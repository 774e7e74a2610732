#include "export/pdf/typesetter.h"

#include "export/pdf/font_aliases.h"

namespace pdf {

struct Typesetter::State {};

Typesetter::Typesetter() : state_(std::make_unique<State>()) {}
Typesetter::Typesetter(FcConfig*) : state_(std::make_unique<State>()) {}
Typesetter::~Typesetter() = default;
Typesetter::Typesetter(Typesetter&&) noexcept = default;
Typesetter& Typesetter::operator=(Typesetter&&) noexcept = default;

Text Typesetter::spans(std::span<const Span> spans, float) {
    Text text;
    for (const Span& span : spans) text.source += span.text;
    return text;
}

const char* generic_family_aliases() { return detail::kFontAliases; }

}  // namespace pdf
