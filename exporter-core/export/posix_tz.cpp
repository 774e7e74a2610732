/*
 * Turns a POSIX TZ string into a rule that gives the UTC offset at an instant, and finds that
 * string at the end of a TZif file. read_tzif_tail steps over the first data block, measured from
 * its header's counts, to reach the second one and the footer behind it, which it hands to
 * PosixTzRule::parse. parse walks the text once with a cursor and stores offsets as seconds east.
 * offset_at turns the stored changes into Unix seconds through Change::at and lets the latest one
 * that has passed decide.
 */
#include "export/posix_tz.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "export/civil_time.h"

namespace export_ {
namespace {

constexpr std::int64_t seconds_per_day = 86400;

// A cursor over the rule text; every reader returns false on malformed input.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool done() const { return pos_ == text_.size(); }
    // The '\0' given at the end is neither a digit nor a character the parser asks for, so take
    // and number fail there without a bounds check.
    char peek() const { return done() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // "EST" or "<-03>" (the brackets are not part of the abbreviation).
    bool abbreviation(std::string& out) {
        std::size_t start = pos_;
        if (take('<')) {
            start = pos_;
            while (!done() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '+' || peek() == '-'))
                ++pos_;
            out = std::string(text_.substr(start, pos_ - start));
            return !out.empty() && take('>');
        }
        while (!done() && std::isalpha(static_cast<unsigned char>(peek())))
            ++pos_;
        out = std::string(text_.substr(start, pos_ - start));
        return !out.empty();
    }

    // The limit is checked after each digit, so a long run of digits stops early and cannot
    // overflow value.
    bool number(int max, int& out) {
        if (!std::isdigit(static_cast<unsigned char>(peek())))
            return false;
        std::int64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (text_[pos_++] - '0');
            if (value > max)
                return false;
        }
        out = static_cast<int>(value);
        return true;
    }

    // [+-]hh[:mm[:ss]] in seconds; hours up to 167 as TZif footers allow.
    bool signed_duration(std::int64_t& out) {
        int sign = 1;
        if (take('-'))
            sign = -1;
        else
            take('+');
        int hours = 0, minutes = 0, seconds = 0;
        if (!number(167, hours))
            return false;
        if (take(':')) {
            if (!number(59, minutes))
                return false;
            if (take(':') && !number(59, seconds))
                return false;
        }
        // The sign covers minutes and seconds too: "-3:30" gives -(10800 + 1800) = -12600.
        out = sign * (hours * 3600LL + minutes * 60LL + seconds);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::int64_t be64(const std::uint8_t* p) {
    return static_cast<std::int64_t>((std::uint64_t{be32(p)} << 32) | be32(p + 4));
}

}  // namespace

std::optional<PosixTzRule> PosixTzRule::parse(std::string_view text) {
    Reader in(text);
    PosixTzRule rule;
    std::int64_t west = 0;
    // signed_duration accepts up to 167 hours for rule times, so UTC offsets are held to 24 hours
    // here.
    if (!in.abbreviation(rule.standard_.abbreviation) || !in.signed_duration(west) || west > 24 * 3600 ||
        west < -24 * 3600)
        return std::nullopt;
    // The text counts hours west of Greenwich, so the sign flips: "EST5" reads 18000 and is stored
    // as -18000.
    rule.standard_.seconds = static_cast<std::int32_t>(-west);
    if (in.done())
        return rule;

    Daylight dst;
    if (!in.abbreviation(dst.offset.abbreviation))
        return std::nullopt;
    // Daylight time is one hour ahead of standard time unless the text gives its own offset.
    dst.offset.seconds = rule.standard_.seconds + 3600;
    if (in.peek() != ',' && !in.done()) {
        if (!in.signed_duration(west) || west > 24 * 3600 || west < -24 * 3600)
            return std::nullopt;
        dst.offset.seconds = static_cast<std::int32_t>(-west);
    }

    auto change = [&in](Change& out) {
        if (in.take('J')) {
            out.kind = Change::Kind::JulianNoLeap;
            if (!in.number(365, out.day) || out.day < 1)
                return false;
        } else if (in.take('M')) {
            out.kind = Change::Kind::MonthWeekDay;
            if (!in.number(12, out.month) || out.month < 1 || !in.take('.') || !in.number(5, out.week) ||
                out.week < 1 || !in.take('.') || !in.number(6, out.day))
                return false;
        } else {
            out.kind = Change::Kind::ZeroBased;
            if (!in.number(365, out.day))
                return false;
        }
        out.time = 7200;
        // The time may be negative or exceed a day: "/-1" means 23:00 on the day before.
        return !in.take('/') || in.signed_duration(out.time);
    };
    if (in.done()) {
        // No rule given: the United States rule that POSIX implementations assume.
        dst.start = {Change::Kind::MonthWeekDay, 0, 3, 2, 7200};
        dst.end = {Change::Kind::MonthWeekDay, 0, 11, 1, 7200};
    } else if (!in.take(',') || !change(dst.start) || !in.take(',') || !change(dst.end) || !in.done()) {
        return std::nullopt;
    }
    rule.dst_ = std::move(dst);
    return rule;
}

std::int64_t PosixTzRule::Change::at(std::int64_t year, std::int32_t offset) const {
    const std::int64_t new_year = days_from_civil(year, 1, 1);
    std::int64_t days = 0;
    switch (kind) {
    case Kind::JulianNoLeap:
        // Jn never counts 29 February, so J60 is 1 March in every year; a leap year needs one more
        // day from there on.
        days = new_year + day - 1 + (is_leap_year(year) && day >= 60 ? 1 : 0);
        break;
    case Kind::ZeroBased:
        days = new_year + day;
        break;
    case Kind::MonthWeekDay: {
        const std::int64_t first = days_from_civil(year, month, 1);
        // Steps from the 1st to the first wanted weekday, then adds whole weeks. For M3.2.0 in
        // 2024, 1 March is a Friday (5), so 1 + 2 + 7 gives 10 March.
        int day_of_month = 1 + (day - weekday_from_days(first) + 7) % 7 + (week - 1) * 7;
        // Week 5 means the last one and can overshoot: M10.5.0 in 2024 first gives 34, then 27
        // October.
        while (day_of_month > days_in_month(year, month))
            day_of_month -= 7;
        days = first + day_of_month - 1;
        break;
    }
    }
    return days * seconds_per_day + time - offset;
}

UtcOffset PosixTzRule::offset_at(std::int64_t unix_seconds) const {
    if (!dst_)
        return standard_;
    // The changes of the years around the instant, in time order; the last
    // one at or before the instant decides. On a tie the end sorts first, so
    // that a rule whose summer time runs all year stays in summer time.
    struct Event {
        std::int64_t at;
        bool daylight;
    };
    const std::int64_t year =
        civil_from_days(floor_div(unix_seconds + standard_.seconds, seconds_per_day)).year;
    std::array<Event, 8> events{};
    std::size_t n = 0;
    // Four years with two changes each fill the eight events exactly. The earlier years supply a
    // change that has already passed when the instant falls before this year's first one.
    for (std::int64_t y = year - 2; y <= year + 1; ++y) {
        // Each change is written in the local time in force just before it, so the end uses the
        // daylight offset and the start the standard one.
        events[n++] = {dst_->end.at(y, dst_->offset.seconds), false};
        events[n++] = {dst_->start.at(y, standard_.seconds), true};
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.at != b.at ? a.at < b.at : (!a.daylight && b.daylight);
    });
    bool daylight = false;
    for (const Event& e : events)
        if (e.at <= unix_seconds)
            daylight = e.daylight;
    return daylight ? dst_->offset : standard_;
}

std::optional<TzifTail> read_tzif_tail(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t header_size = 44;
    struct Counts {
        std::uint64_t isut, isstd, leap, time, type, chars;
    };
    // Checks that the whole header lies within the bytes before it reads the six counts, which
    // start 20 bytes in.
    auto counts_at = [&](std::size_t at) -> std::optional<Counts> {
        if (bytes.size() < at + header_size || !std::equal(bytes.begin() + at, bytes.begin() + at + 4, "TZif"))
            return std::nullopt;
        const std::uint8_t* p = bytes.data() + at + 20;
        return Counts{be32(p), be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), be32(p + 20)};
    };

    const auto v1 = counts_at(0);
    // A version 1 file has no second block and no footer, so there is no tail to read.
    if (!v1 || bytes[4] < '2')
        return std::nullopt;
    // Each transition takes a 4-byte time and a 1-byte type index, each type 6 bytes and each leap
    // record 8. In the second block times are 8 bytes wide, which makes these 9, 6 and 12.
    const std::uint64_t v1_size =
        v1->time * 5 + v1->type * 6 + v1->chars + v1->leap * 8 + v1->isstd + v1->isut;
    if (v1_size > bytes.size())
        return std::nullopt;
    const std::size_t v2_at = header_size + static_cast<std::size_t>(v1_size);
    const auto v2 = counts_at(v2_at);
    if (!v2)
        return std::nullopt;
    const std::uint64_t v2_size =
        v2->time * 9 + v2->type * 6 + v2->chars + v2->leap * 12 + v2->isstd + v2->isut;
    const std::uint64_t footer_at = v2_at + header_size + v2_size;
    if (footer_at >= bytes.size() || bytes[footer_at] != '\n')
        return std::nullopt;

    TzifTail tail;
    // The block opens with its transition times in ascending order, so the last one sits (time -
    // 1) * 8 bytes in.
    if (v2->time > 0)
        tail.last_transition = be64(bytes.data() + v2_at + header_size + (v2->time - 1) * 8);
    const auto footer_begin = bytes.begin() + static_cast<std::ptrdiff_t>(footer_at + 1);
    const auto footer_end = std::find(footer_begin, bytes.end(), std::uint8_t{'\n'});
    // A footer without its closing newline is cut short, so the whole tail is refused.
    if (footer_end == bytes.end())
        return std::nullopt;
    const std::string footer(footer_begin, footer_end);
    // An empty footer leaves the rule absent, as does one that parse refuses; the last transition
    // is still returned.
    if (!footer.empty())
        tail.rule = PosixTzRule::parse(footer);
    return tail;
}

}  // namespace export_
