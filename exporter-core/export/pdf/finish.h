// Finishing the writer's output: document information, language, document
// ID and image flags for every PDF, plus XMP metadata and an sRGB output
// intent for PDF/A-2b. The writer's objects are copied through one at a
// time, so finishing holds only a table of offsets, whatever the length.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"
#include "export/pdf/object_progress.h"
#include "export/pdf/pdf_info.h"

namespace pdf {

// Rewrites the writer's file `in` into the final file `out` (both open for
// reading and writing; read from the start, written at the current end).
// The objects keep their numbers and, where nothing needs to change, their
// bytes; the file ends with a classic cross-reference table and an ID made
// from a hash of the bytes before the trailer, so the same input and
// creation time give the same file. `Format` "PDF: ..."
// when it cannot be read back; an error writing `out` as the I/O error it is.
// `progress`, when given, hears how many of the objects have been copied.
Result<void> finish_document(std::FILE* in, std::FILE* out, const PdfInfo& info, bool pdf_a,
                             const ObjectProgress& progress = {});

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
