/*
 * Walks a PDF's page tree depth first with an explicit stack and counts its leaves, never reading
 * the tree's own /Count. The path overload opens the file, builds a reader over it and hands that
 * to the reader overload, which goes from trailer to catalog to root node. The first damaged node
 * or failed read ends the walk with an error, so a partial count is never returned.
 */
#include "export/pdf/page_count.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace pdf {

namespace {

// The root node has depth 0, so a node at depth 64 is still read and one at 65 is refused.
constexpr std::size_t kMaxDepth = 64;

error::Error damaged(const std::string& why) { return error::Error::format("PDF: " + why); }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Result<std::uint64_t> count_pages(const Reader& reader) {
    const Object* root_ref = reader.trailer().find("Root");
    if (!root_ref) return fail(damaged("the document has no catalog"));
    const Object root = TRY(reader.resolve(*root_ref));
    const Dictionary* catalog = root.as<Dictionary>();
    const Object* pages = catalog ? catalog->find("Pages") : nullptr;
    if (!pages) return fail(damaged("the document has no page tree"));

    std::uint64_t count = 0;
    std::set<std::uint32_t> visited;
    // Nodes still to visit, each with its depth.
    std::vector<std::pair<Object, std::size_t>> pending{{*pages, 0}};
    while (!pending.empty()) {
        auto [node_ref, depth] = std::move(pending.back());
        pending.pop_back();
        if (depth > kMaxDepth) return fail(damaged("the page tree is nested too deeply"));
        // Only the object number is compared, so a page listed twice also ends here. Nodes written
        // directly in /Kids have no number and are bounded by the depth check alone.
        if (const Ref* ref = node_ref.as<Ref>(); ref && !visited.insert(ref->number).second)
            return fail(damaged("the page tree loops"));
        const Object node = TRY(reader.resolve(node_ref));
        const Dictionary* dict = node.as<Dictionary>();
        const Object* type = dict ? dict->find("Type") : nullptr;
        if (type && type->is_name("Page")) {
            ++count;
            continue;
        }
        // Past this check `dict` is not null, since `type` could only be found in a dictionary.
        if (!type || !type->is_name("Pages")) return fail(damaged("a page tree node is not a page"));
        const Object* kids_ref = dict->find("Kids");
        if (!kids_ref) return fail(damaged("a page tree node has no kids"));
        const Object kids = TRY(reader.resolve(*kids_ref));
        const Array* array = kids.as<Array>();
        if (!array) return fail(damaged("a page tree node has no kids"));
        // Reversed onto the stack, so pages are met in their order.
        for (auto kid = array->rbegin(); kid != array->rend(); ++kid) pending.emplace_back(*kid, depth + 1);
    }
    return count;
}

Result<std::uint64_t> count_pages(const std::filesystem::path& path) {
    // Declared before the source and reader that use it, so it is closed after both are gone, on
    // error returns too.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(error::from_errno(errno));
    const FileSource source = TRY(FileSource::open(file.get()));
    const Reader reader = TRY(Reader::open(source));
    return count_pages(reader);
}

}  // namespace pdf
