// The check that a finished PDF keeps the PDF/A-2b rules this program can
// break: it reads the file one object at a time, so it needs no more memory
// for a long document than for a short one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "export/pdf/object_progress.h"

namespace pdf {

// The first PDF/A-2b rule the finished file breaks, as a sentence; nothing
// when it breaks none of the rules checked here (fonts embedded, no
// interpolated or CMYK image, no encryption, scripts, actions or embedded
// files, an output intent, and XMP metadata that matches the document
// information). A file that cannot be read is "unreadable: ..."; one whose
// objects are damaged, "the file has structural damage". Only files with a
// classic cross-reference table are read.
std::optional<std::string> check_pdf_a(std::span<const std::uint8_t> bytes);
// The same for a file, read from the start; `progress`, when given, hears how
// many of its objects have been checked.
std::optional<std::string> check_pdf_a(std::FILE* file, const ObjectProgress& progress = {});

}  // namespace pdf
