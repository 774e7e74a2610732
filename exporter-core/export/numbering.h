// How the pages of an export are numbered, and their labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace export_ {

struct Numbering {
    // The pages carry no number.
    struct None {
        bool operator==(const None&) const = default;
    };
    // The prefix followed by the number, zero-padded to `digits`.
    struct Bates {
        std::string prefix;
        std::uint64_t start = 1;
        std::uint32_t digits = 6;
        bool operator==(const Bates&) const = default;
    };
    // "Page {n}".
    struct Pages {
        std::uint64_t start = 1;
        bool operator==(const Pages&) const = default;
    };

    // The padding width is a 16-bit count; larger digit counts pad to this.
    static constexpr std::uint32_t max_digits = 65535;

    std::variant<None, Bates, Pages> scheme;

    static Numbering none() { return {None{}}; }
    static Numbering bates(std::string prefix, std::uint64_t start, std::uint32_t digits) {
        return {Bates{std::move(prefix), start, digits}};
    }
    static Numbering pages(std::uint64_t start) { return {Pages{start}}; }

    bool is_none() const { return std::holds_alternative<None>(scheme); }
    bool is_bates() const { return std::holds_alternative<Bates>(scheme); }
    bool is_pages() const { return std::holds_alternative<Pages>(scheme); }

    // The label of the page with the 0-based index: nothing for None,
    // "Page {start + index}" for Pages, the Bates number for Bates (never cut
    // when it has more digits than asked for). The sum is never wrapped: near
    // the 64-bit limit the label shows the true, larger number.
    std::optional<std::string> label(std::uint64_t index) const;

    // The page cell of the CSV: index + 1 for None, the Bates label for
    // Bates, and start + index as a bare number for Pages.
    std::string page_cell(std::uint64_t index) const;

    bool operator==(const Numbering&) const = default;
};

}  // namespace export_
