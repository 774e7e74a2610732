#include "export/pdf/finish.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <cairo.h>
#include <lcms2.h>

#include "base/sha256.h"
#include "export/pdf/objects.h"
#include "export/pdf/reader.h"

namespace pdf {

namespace {

error::Error pdf_error(const std::string& what) { return error::Error::format("PDF: " + what); }

struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
    int offset_hours;
    int offset_minutes;  // 0..59, sign carried by offset_hours (or negative flag)
    bool negative;
};

Civil civil_of(const PdfInfo& info) {
    using namespace std::chrono;
    const sys_seconds local = info.created + seconds(info.offset);
    const sys_days days = floor<std::chrono::days>(local);
    const year_month_day ymd{days};
    const hh_mm_ss<seconds> hms{local - days};
    Civil c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<unsigned>(ymd.month());
    c.day = static_cast<unsigned>(ymd.day());
    c.hour = static_cast<unsigned>(hms.hours().count());
    c.minute = static_cast<unsigned>(hms.minutes().count());
    c.second = static_cast<unsigned>(hms.seconds().count());
    // The date formats hold four-digit years.
    if (c.year > 9999) c = {9999, 12, 31, 23, 59, 59, 0, 0, false};
    if (c.year < 0) c = {0, 1, 1, 0, 0, 0, 0, 0, false};
    const int total = info.offset;
    c.negative = total < 0;
    const int magnitude = total < 0 ? -total : total;
    c.offset_hours = std::min(magnitude / 3600, 23);
    c.offset_minutes = magnitude % 3600 / 60;
    return c;
}

// The sRGB profile of the output intent. Little CMS stamps the time of
// creation into the header; a fixed date keeps the PDF's bytes the same
// for the same input.
std::string make_icc_srgb() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (!profile) return {};
    cmsUInt32Number size = 0;
    std::string out;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size >= 128) {
        out.resize(size);
        if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
    }
    cmsCloseProfile(profile);
    if (out.size() >= 128) {
        // dateTimeNumber at offset 24: 2024-01-01 00:00:00, big-endian.
        const unsigned char date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        std::memcpy(out.data() + 24, date, sizeof date);
        // The profile ID (an MD5 over the header) is left as "not computed".
        std::memset(out.data() + 84, 0, 16);
    }
    return out;
}

const std::string& icc_srgb() {
    static const std::string profile = make_icc_srgb();
    return profile;
}

// The objects of the file are cairo's; what finishing adds belongs to the
// program the Creator names.
std::string producer() {
    return std::string("cairo ") + cairo_version_string();
}

std::string xmp_packet(const PdfInfo& info, const std::string& producer_text) {
    std::string x;
    x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    x += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    x += "  <rdf:Description rdf:about=\"\"\n";
    x += "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n";
    x += "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n";
    x += "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n";
    x += "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    x += "   <pdfaid:part>2</pdfaid:part>\n";
    x += "   <pdfaid:conformance>B</pdfaid:conformance>\n";
    x += "   <dc:format>application/pdf</dc:format>\n";
    x += "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_escape(clean_text(info.title)) +
         "</rdf:li></rdf:Alt></dc:title>\n";
    if (info.author)
        x += "   <dc:creator><rdf:Seq><rdf:li>" + xml_escape(clean_text(*info.author)) +
             "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "   <dc:language><rdf:Bag><rdf:li>en</rdf:li></rdf:Bag></dc:language>\n";
    x += "   <xmp:CreatorTool>" + xml_escape(clean_text(info.creator)) + "</xmp:CreatorTool>\n";
    x += "   <xmp:CreateDate>" + xmp_date(info) + "</xmp:CreateDate>\n";
    x += "   <pdf:Producer>" + xml_escape(producer_text) + "</pdf:Producer>\n";
    x += "  </rdf:Description>\n";
    x += " </rdf:RDF>\n";
    x += "</x:xmpmeta>\n";
    // Padding lets an editor grow the packet in place, as XMP recommends.
    x += std::string(20, ' ') + "\n";
    x += "<?xpacket end=\"w\"?>";
    return x;
}

// Writes the finished file, counting and hashing what it writes; the first
// error ends the writing.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}

    Result<void> write(std::string_view bytes) {
        errno = 0;
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            return fail(error::from_errno(errno ? errno : EIO));
        hash_.update(bytes);
        written_ += bytes.size();
        return {};
    }
    std::uint64_t written() const { return written_; }
    Sha256Digest digest() { return hash_.finish(); }
    Result<void> flush() {
        errno = 0;
        if (std::fflush(file_) != 0) return fail(error::from_errno(errno ? errno : EIO));
        return {};
    }

private:
    std::FILE* file_;
    Sha256 hash_;
    std::uint64_t written_ = 0;
};

Object name(std::string_view text) { return Object{Name{std::string(text)}}; }
Object reference(std::uint32_t number) { return Object{Ref{number, 0}}; }

// What the finished file adds to the writer's objects, and where.
struct Additions {
    std::uint32_t info = 0;
    bool info_replaces = false;  // the writer's own Info object is rewritten
    std::uint32_t metadata = 0, profile = 0, intent = 0;  // 0 when not PDF/A
    std::uint32_t objects = 0;  // the finished file's object numbers, 0 included
};

Result<bool> name_matches(const Reader& reader, const Dictionary& dict, std::string_view key, std::string_view value) {
    const Object* object = dict.find(key);
    if (!object) return false;
    return TRY(reader.resolve(*object)).is_name(value);
}

// Changes the object where the finished file needs it to; false when it is
// kept as it is.
Result<bool> patch(const Reader& reader, IndirectObject& object, std::uint32_t root, const Additions& additions) {
    Dictionary* dict = object.value.as<Dictionary>();
    // The writer can name one resource twice in a dictionary; written
    // again, the repeat is gone.
    if (!dict) return object.repeated_keys;
    if (object.ref.number == root) {
        dict->set("Lang", Object{text_string("en")});
        if (additions.metadata) {
            dict->set("Metadata", reference(additions.metadata));
            dict->set("OutputIntents", Object{Array{reference(additions.intent)}});
        }
        return true;
    }
    // The writer's subsets keep glyph ids as CIDs.
    if (!dict->has("CIDToGIDMap") && TRY(name_matches(reader, *dict, "Subtype", "CIDFontType2"))) {
        dict->set("CIDToGIDMap", name("Identity"));
        return true;
    }
    // Pictures are evidence: shown as recorded, never smoothed.
    if (object.stream && TRY(name_matches(reader, *dict, "Subtype", "Image"))) {
        const Object* interpolate = dict->find("Interpolate");
        if (interpolate && interpolate->as<bool>() && !*interpolate->as<bool>()) return object.repeated_keys;
        dict->set("Interpolate", Object{false});
        return true;
    }
    return object.repeated_keys;
}

std::string object_header(const Ref& ref) {
    return std::to_string(ref.number) + " " + std::to_string(ref.generation) + " obj\n";
}

Result<void> write_stream(Output& out, std::uint32_t number, Dictionary dict, std::string_view data) {
    dict.set("Length", Object{static_cast<long long>(data.size())});
    TRY_VOID(out.write(object_header(Ref{number, 0}) + serialize(Object{std::move(dict)}) + "\nstream\n"));
    TRY_VOID(out.write(data));
    return out.write("\nendstream\nendobj\n");
}

Dictionary information(const PdfInfo& info, const std::string& producer_text) {
    Dictionary dict;
    dict.set("Title", Object{text_string(clean_text(info.title))});
    if (info.author) dict.set("Author", Object{text_string(clean_text(*info.author))});
    dict.set("Creator", Object{text_string(clean_text(info.creator))});
    dict.set("Producer", Object{text_string(producer_text)});
    dict.set("CreationDate", Object{String{pdf_date(info)}});
    return dict;
}

// The number of the document catalog.
Result<std::uint32_t> catalog_number(const Reader& raw) {
    const Ref* root_ref = raw.trailer().find("Root") ? raw.trailer().find("Root")->as<Ref>() : nullptr;
    if (!root_ref || !raw.in_use(root_ref->number)) return fail(pdf_error("no document catalog"));
    return root_ref->number;
}

// Objects keep their numbers; the new ones follow. The writer's own
// document information is replaced where it is, so nothing refers to its
// stale values.
Additions plan_additions(const Reader& raw, std::uint32_t root, bool pdf_a) {
    Additions additions;
    std::uint32_t next = raw.object_count();
    const Ref* info_ref = raw.trailer().find("Info") ? raw.trailer().find("Info")->as<Ref>() : nullptr;
    if (info_ref && raw.in_use(info_ref->number) && info_ref->number != root) {
        additions.info = info_ref->number;
        additions.info_replaces = true;
    } else {
        additions.info = next++;
    }
    if (pdf_a) {
        additions.metadata = next++;
        additions.profile = next++;
        additions.intent = next++;
    }
    additions.objects = next;
    return additions;
}

// The finished file as it is written: its bytes so far, and where each
// object landed, for the cross-reference table.
class FinishedFile {
public:
    FinishedFile(std::FILE* out, std::uint32_t objects) : output_(out), places_(objects) {}

    // A comment of bytes above 127 on the second line tells file transfer
    // programs the file is binary.
    Result<void> write_header(std::string header) {
        if (std::count(header.begin(), header.end(), '\n') < 2) {
            if (header.back() != '\n') header += '\n';
            header += "%\xB5\xED\xAE\xFB\n";
        }
        return output_.write(header);
    }

    Result<void> write_object(const Ref& ref, const Object& value) {
        place(ref);
        return output_.write(object_header(ref) + serialize(value) + "\nendobj\n");
    }

    Result<void> write_stream_object(std::uint32_t number, Dictionary dict, std::string_view data) {
        place(Ref{number, 0});
        return write_stream(output_, number, std::move(dict), data);
    }

    // The writer's object as it stands in `raw`, or as patched when
    // `changed`.
    Result<void> copy_object(const Reader& raw, const IndirectObject& object, bool changed) {
        auto copy = [&](std::string_view piece) { return output_.write(piece); };
        if (!changed) {
            place(object.ref);
            TRY_VOID(raw.copy_bytes(object.begin, object.end, copy));
            return output_.write("\n");
        }
        if (!object.stream) return write_object(object.ref, object.value);
        // The data is copied as stored, so its /Length, direct or not, still holds.
        place(object.ref);
        TRY_VOID(output_.write(object_header(object.ref) + serialize(object.value) + "\nstream\n"));
        TRY_VOID(raw.copy_stream_data(*object.stream, copy));
        return output_.write("\nendstream\nendobj\n");
    }

    // The cross-reference table; gives where it starts. Free numbers are
    // chained from object 0, as the table's format asks; none is to be
    // used again.
    Result<std::uint64_t> write_xref() {
        const std::uint64_t xref = output_.written();
        const auto next = static_cast<std::uint32_t>(places_.size());
        std::string table = "xref\n0 " + std::to_string(next) + "\n";
        // The scan only moves forward, since the table is written in order.
        std::uint32_t scan = 1;
        auto next_free = [&](std::uint32_t after) {
            scan = std::max(scan, after + 1);
            while (scan < next && places_[scan].offset != 0) ++scan;
            return scan < next ? scan : std::uint32_t{0};
        };
        char line[32];
        std::uint32_t free_after = next_free(0);
        std::snprintf(line, sizeof line, "%010u 65535 f \n", free_after);
        table += line;
        for (std::uint32_t number = 1; number < next; ++number) {
            if (places_[number].offset == 0) {
                free_after = next_free(number);
                std::snprintf(line, sizeof line, "%010u 65535 f \n", free_after);
            } else {
                std::snprintf(line, sizeof line, "%010llu %05u n \n",
                              static_cast<unsigned long long>(places_[number].offset), places_[number].generation);
            }
            table += line;
            if (table.size() >= 64 * 1024) {
                TRY_VOID(output_.write(table));
                table.clear();
            }
        }
        TRY_VOID(output_.write(table));
        return xref;
    }

    // The same bytes give the same ID, and any change of content another.
    Result<void> write_trailer(std::uint32_t root, std::uint32_t info, std::uint64_t xref) {
        const Sha256Digest digest = output_.digest();
        Dictionary trailer;
        trailer.set("Size", Object{static_cast<long long>(places_.size())});
        trailer.set("Root", Object{Ref{root, places_[root].generation}});
        trailer.set("Info", reference(info));
        const Object id{String{std::string(reinterpret_cast<const char*>(digest.data()), 16)}};
        trailer.set("ID", Object{Array{id, id}});
        TRY_VOID(output_.write("trailer\n" + serialize(Object{std::move(trailer)}) + "\nstartxref\n" +
                               std::to_string(xref) + "\n%%EOF\n"));
        return output_.flush();
    }

private:
    // Each object's offset in the finished file and its generation; 0 for
    // a free number.
    struct Place {
        std::uint64_t offset = 0;
        std::uint16_t generation = 0;
    };

    void place(const Ref& ref) { places_[ref.number] = {output_.written(), ref.generation}; }

    Output output_;
    std::vector<Place> places_;
};

// Copies the writer's objects through, patched where needed, the writer's
// own document information replaced by `info_dict`.
Result<void> copy_objects(const Reader& raw, std::uint32_t root, const Additions& additions, const Object& info_dict,
                          FinishedFile& file, const ObjectProgress& progress) {
    for (std::uint32_t number = 1; number < raw.object_count(); ++number) {
        if (progress && number % kObjectsPerReport == 0) progress(number, raw.object_count());
        if (!raw.in_use(number)) continue;
        if (additions.info_replaces && number == additions.info) {
            TRY_VOID(file.write_object(Ref{number, 0}, info_dict));
            continue;
        }
        IndirectObject object = TRY(raw.object(number));
        const bool changed = TRY(patch(raw, object, root, additions));
        TRY_VOID(file.copy_object(raw, object, changed));
    }
    return {};
}

// PDF/A's XMP metadata, sRGB profile and output intent.
Result<void> write_pdf_a_objects(FinishedFile& file, const Additions& additions, const PdfInfo& info,
                                 const std::string& producer_text) {
    const std::string& icc = icc_srgb();
    if (icc.empty()) return fail(pdf_error("could not make the sRGB ICC profile"));
    Dictionary metadata;
    metadata.set("Type", name("Metadata"));
    metadata.set("Subtype", name("XML"));
    // PDF/A readers must find the packet unfiltered.
    TRY_VOID(file.write_stream_object(additions.metadata, std::move(metadata), xmp_packet(info, producer_text)));

    Dictionary profile;
    profile.set("N", Object{3LL});
    TRY_VOID(file.write_stream_object(additions.profile, std::move(profile), icc));

    Dictionary intent;
    intent.set("Type", name("OutputIntent"));
    intent.set("S", name("GTS_PDFA1"));
    intent.set("OutputConditionIdentifier", Object{String{"sRGB IEC61966-2.1"}});
    intent.set("RegistryName", Object{String{"http://www.color.org"}});
    intent.set("Info", Object{String{"sRGB IEC61966-2.1"}});
    intent.set("DestOutputProfile", reference(additions.profile));
    return file.write_object(Ref{additions.intent, 0}, Object{std::move(intent)});
}

}  // namespace

std::string clean_text(std::string_view text) {
    std::string out;
    const char* p = text.data();
    const char* end = p + text.size();
    auto replacement = [&] { out += "\xEF\xBF\xBD"; };
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        std::uint32_t cp = 0;
        int length = 0;
        if (c < 0x80) cp = c, length = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, length = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, length = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, length = 4;
        else { replacement(); ++p; continue; }
        if (end - p < length) { replacement(); ++p; continue; }
        bool ok = true;
        for (int i = 1; i < length; ++i) {
            const auto cc = static_cast<unsigned char>(p[i]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = cp << 6 | (cc & 0x3F);
        }
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            replacement();
            ++p;
            continue;
        }
        const bool xml_forbidden = (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) ||
                                   cp == 0xFFFE || cp == 0xFFFF;
        if (xml_forbidden) replacement();
        else out.append(p, static_cast<std::size_t>(length));
        p += length;
    }
    return out;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string pdf_date(const PdfInfo& info) {
    const Civil c = civil_of(info);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "D:%04lld%02u%02u%02u%02u%02u%c%02d'%02d'", c.year, c.month,
                  c.day, c.hour, c.minute, c.second, c.negative ? '-' : '+', c.offset_hours,
                  c.offset_minutes);
    return buffer;
}

std::string xmp_date(const PdfInfo& info) {
    const Civil c = civil_of(info);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u%c%02d:%02d", c.year, c.month,
                  c.day, c.hour, c.minute, c.second, c.negative ? '-' : '+', c.offset_hours,
                  c.offset_minutes);
    return buffer;
}

Result<void> finish_document(std::FILE* in, std::FILE* out, const PdfInfo& info, bool pdf_a,
                             const ObjectProgress& progress) {
    const FileSource source = TRY(FileSource::open(in));
    const Reader raw = TRY(Reader::open(source));
    const std::uint32_t root = TRY(catalog_number(raw));
    const Additions additions = plan_additions(raw, root, pdf_a);
    const std::string producer_text = producer();
    const Object info_dict{information(info, producer_text)};

    FinishedFile file(out, additions.objects);
    TRY_VOID(file.write_header(raw.header()));
    TRY_VOID(copy_objects(raw, root, additions, info_dict, file, progress));
    if (!additions.info_replaces) TRY_VOID(file.write_object(Ref{additions.info, 0}, info_dict));
    if (pdf_a) TRY_VOID(write_pdf_a_objects(file, additions, info, producer_text));
    const std::uint64_t xref = TRY(file.write_xref());
    return file.write_trailer(root, additions.info, xref);
}

}  // namespace pdf
