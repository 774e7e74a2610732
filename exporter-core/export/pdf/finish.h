// Finishing the writer's output: document information, language, document
// ID and image flags for every PDF, plus XMP metadata and an sRGB output
// intent for PDF/A-2b; and the checks that a PDF/A-2b file must pass.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/pdf/render.h"
#include "store/result.h"

namespace pdf {

// Rewrites the writer's file `in` into the final file `out` (both open for
// reading and writing; read from the start, written at the current end).
// The input is read as it is needed, not loaded whole. `Format` "PDF: ..."
// when it cannot be read back; an error writing `out` as the I/O error it is.
Result<void> finish_document(std::FILE* in, std::FILE* out, const PdfInfo& info, bool pdf_a);

// The first PDF/A-2b rule the finished file breaks, as a sentence; nothing
// when it breaks none of the rules checked here (fonts embedded, no
// interpolated or CMYK image, no encryption, scripts, actions or embedded
// files, an output intent, and XMP metadata that matches the document
// information).
std::optional<std::string> check_pdf_a(std::span<const std::uint8_t> bytes);
// The same for a file, read from the start.
std::optional<std::string> check_pdf_a(std::FILE* file);

// Text as XMP and the document information carry it: invalid UTF-8 and
// characters XML forbids replaced by U+FFFD.
std::string clean_text(std::string_view text);
// `&`, `<`, `>`, `"` and `'` written as XML entities.
std::string xml_escape(std::string_view text);

// The creation date of `info` as a PDF date ("D:20250304150709-05'00'") and
// as an XMP date ("2025-03-04T15:07:09-05:00").
std::string pdf_date(const PdfInfo& info);
std::string xmp_date(const PdfInfo& info);

}  // namespace pdf
