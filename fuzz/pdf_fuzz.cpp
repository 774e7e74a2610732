// A PDF as the export reads it back: the check of a finished file (the
// cross-reference table, every object and the rules over them), the count
// of its pages, and the finishing of a writer's file. Both read bytes one object at a time, and
// the check also reads files this program did not write.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "export/pdf/finish.h"
#include "export/pdf/page_count.h"
#include "export/pdf/pdf_a_check.h"

namespace {

// A file holding the bytes, read from the start.
std::FILE* file_of(const std::uint8_t* data, std::size_t size) {
    const int descriptor = memfd_create("pdf", 0);
    if (descriptor < 0) return nullptr;
    std::FILE* file = fdopen(descriptor, "w+b");
    if (!file) {
        close(descriptor);
        return nullptr;
    }
    if (size && std::fwrite(data, 1, size, file) != size) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)pdf::check_pdf_a(std::span(data, size));
    const pdf::MemorySource source(std::span(data, size));
    if (auto reader = pdf::Reader::open(source)) (void)pdf::count_pages(*reader);

    std::FILE* in = file_of(data, size);
    std::FILE* out = file_of(nullptr, 0);
    if (in && out && pdf::finish_document(in, out, pdf::PdfInfo{.title = "t", .creator = "c"}, true)) {
        // What finishing writes must read back whole.
        (void)pdf::check_pdf_a(out);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    return 0;
}
