/*
 * Carries an export's data across the interface in both directions. Options go in through clean,
 * phases and the summary come back through convert, and preview requests go out to the
 * application's object through PreviewBridge.
 */
#include "export_bridge.h"

#include <utility>

#include "conversions.h"

namespace ffi {
namespace {

std::optional<std::string> unless_blank(std::optional<std::string> text) {
    // Absence is tested first, since an empty optional must not be dereferenced.
    if (!text || is_blank(*text)) return std::nullopt;
    return text;
}

}  // namespace

export_::ExportOptions clean(ExportOptions options) {
    export_::ExportOptions out;
    out.conversation_id = options.conversationId;
    out.from_ms = options.fromMs;
    out.to_ms = options.toMs;
    out.time_zone = std::move(options.timeZone);
    std::visit(
        [&](auto& scheme) {
            using S = std::decay_t<decltype(scheme)>;
            // The last branch takes whatever is neither none nor bates, so a new scheme needs a
            // branch of its own before it.
            if constexpr (std::is_same_v<S, Numbering::none>) out.numbering = export_::Numbering::none();
            else if constexpr (std::is_same_v<S, Numbering::bates>)
                out.numbering = export_::Numbering::bates(std::move(scheme.prefix), scheme.start, scheme.digits);
            else out.numbering = export_::Numbering::pages(scheme.start);
        },
        options.numbering.value);
    out.page_size = options.pageSize == PageSize::a4 ? export_::PageSize::A4 : export_::PageSize::Letter;
    // The label is tested before it is moved out of the options.
    if (options.exhibit && !is_blank(options.exhibit->label))
        out.exhibit = export_::ExhibitLabel{std::move(options.exhibit->label),
                                            unless_blank(std::move(options.exhibit->affidavitOf))};
    out.copy_attachments = options.copyAttachments;
    out.matter = unless_blank(std::move(options.matter));
    out.prepared_by = unless_blank(std::move(options.preparedBy));
    return out;
}

ExportSummary convert(export_::ExportSummary summary) {
    return {path_text(summary.folder),
            path_text(summary.pdf_path),
            summary.pages,
            summary.messages,
            summary.attachments_included,
            summary.attachments_missing,
            std::move(summary.number_first),
            std::move(summary.number_last),
            std::move(summary.exhibit),
            std::move(summary.pdf_sha256),
            summary.pdf_a,
            std::move(summary.pdf_a_issue)};
}

ExportPhase convert(export_::ExportPhase phase) {
    // The interface numbers its phases one higher than the core, so 0 becomes 1. Both enums must
    // list the phases in the same order; the casts would hide a mismatch from the compiler.
    return static_cast<ExportPhase>(static_cast<int>(phase) + 1);
}

std::optional<std::vector<std::uint8_t>> PreviewBridge::preview_jpeg(const std::filesystem::path& path,
                                                                    std::uint32_t max_pixels) {
    // The previewer is called without a test, so the bridge must be constructed with a non-null
    // one.
    return previewer_->preview_jpeg(path_text(path), max_pixels);
}

}  // namespace ffi
