// Laid-out pieces of a document kept in an unnamed scratch file between the
// pass that lays them out and places their rows and the pass that draws
// them, so that each text is shaped once and the memory held stays that of a
// few pieces however long the document is.
//
// A piece (a composition) is written whole: its texts with their lines,
// runs and glyphs exactly as laid out (every length bit for bit), its
// bubbles, and its rows with their items. Fonts and pictures stay in memory,
// in tables of the file, and the records refer to them by number: a piece
// read back draws with the same font and picture objects it was laid out
// with. Pieces are written in blocks, one block after another in document
// order, and a block is read back whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/descriptor.h"
#include "base/result.h"
#include "export/pdf/layout.h"

namespace pdf {

class LayoutFile {
public:
    // The file is made in `folder` and removed from the file system at once;
    // it is gone when this object is.
    static Result<std::unique_ptr<LayoutFile>> create(const std::filesystem::path& folder);
    LayoutFile(const LayoutFile&) = delete;
    LayoutFile& operator=(const LayoutFile&) = delete;

    // Adds the piece's record to `block`. Safe from several threads at once.
    void encode(const Composition& piece, std::string& block);
    // Writes the block after the ones written before. From one thread at a time.
    Result<void> append(std::string_view block);
    std::size_t blocks() const { return blocks_.size(); }
    // The pieces of block `index`, in the order they were encoded. Safe from
    // several threads at once once the blocks are written.
    Result<std::vector<Composition>> read(std::size_t index) const;

private:
    explicit LayoutFile(files::Descriptor fd) : fd_(std::move(fd)) {}
    std::uint64_t font_number(const std::shared_ptr<const Font>& font);
    std::uint64_t picture_number(const std::shared_ptr<const Picture>& picture);

    files::Descriptor fd_;
    std::uint64_t end_ = 0;
    struct Block {
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<Block> blocks_;
    mutable std::mutex tables_;
    std::vector<std::shared_ptr<const Font>> fonts_;
    std::unordered_map<const Font*, std::uint64_t> font_numbers_;
    std::vector<std::shared_ptr<const Picture>> pictures_;
    std::unordered_map<const Picture*, std::uint64_t> picture_numbers_;
};

}  // namespace pdf
