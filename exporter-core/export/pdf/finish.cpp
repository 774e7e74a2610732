#include "export/pdf/finish.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <cairo.h>
#include <lcms2.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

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

std::string producer() {
    return std::string("cairo ") + cairo_version_string() + "; qpdf " + QPDF::QPDFVersion();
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

// Writes the finished file as it is made, keeping the first write error.
class FilePipeline : public Pipeline {
public:
    explicit FilePipeline(std::FILE* out) : Pipeline("result", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t length) override {
        if (error_ == 0 && std::fwrite(data, 1, length, out_) != length) error_ = errno ? errno : EIO;
        if (error_) throw std::runtime_error("cannot write the finished file");
    }
    void finish() override {
        if (error_ == 0 && std::fflush(out_) != 0) error_ = errno ? errno : EIO;
    }
    int error() const { return error_; }

private:
    std::FILE* out_;
    int error_ = 0;
};

// Reads a file from its start: qpdf parses the objects it needs and reads
// stream data only when it copies it.
void process_file(QPDF& pdf, std::FILE* file) {
    std::fflush(file);
    std::fseek(file, 0, SEEK_SET);
    pdf.processFile("document", file, false);
}

bool is_name(QPDFObjectHandle object, const char* name) {
    return object.isName() && object.getName() == name;
}

// The text between <tag> and </tag>, or nothing.
std::optional<std::string> element(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const auto start = xml.find(open);
    if (start == std::string::npos) return std::nullopt;
    const auto end = xml.find(close, start);
    if (end == std::string::npos) return std::nullopt;
    return xml.substr(start + open.size(), end - start - open.size());
}

// The text of the only rdf:li of an element, or of the element itself.
std::optional<std::string> xmp_value(const std::string& xml, const std::string& tag) {
    auto inner = element(xml, tag);
    if (!inner) return std::nullopt;
    const auto li = inner->find("<rdf:li");
    if (li == std::string::npos) return inner;
    const auto gt = inner->find('>', li);
    const auto end = inner->find("</rdf:li>", gt);
    if (gt == std::string::npos || end == std::string::npos) return std::nullopt;
    return inner->substr(gt + 1, end - gt - 1);
}

// "D:20250304150709-05'00'" as "2025-03-04T15:07:09-05:00".
std::optional<std::string> pdf_date_as_xmp(const std::string& d) {
    if (d.size() < 23 || d.rfind("D:", 0) != 0) return std::nullopt;
    return d.substr(2, 4) + "-" + d.substr(6, 2) + "-" + d.substr(8, 2) + "T" + d.substr(10, 2) + ":" +
           d.substr(12, 2) + ":" + d.substr(14, 2) + d.substr(16, 1) + d.substr(17, 2) + ":" +
           d.substr(20, 2);
}

std::optional<std::string> check_metadata(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    if (!metadata.isStream()) return "no XMP metadata";
    std::string xml;
    try {
        auto buffer = metadata.getStreamData(qpdf_dl_all);
        xml.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (std::exception& e) {
        return std::string("unreadable XMP metadata: ") + e.what();
    }
    if (!metadata.getDict().getKey("/Filter").isNull()) return "the XMP metadata stream is compressed";
    if (element(xml, "pdfaid:part") != "2") return "the XMP metadata does not declare pdfaid:part 2";
    if (element(xml, "pdfaid:conformance") != "B")
        return "the XMP metadata does not declare pdfaid:conformance B";

    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return "no document information dictionary";
    struct Pair {
        const char* key;
        const char* tag;
    };
    const Pair pairs[] = {{"/Title", "dc:title"},
                          {"/Author", "dc:creator"},
                          {"/Creator", "xmp:CreatorTool"},
                          {"/Producer", "pdf:Producer"}};
    for (const Pair& pair : pairs) {
        QPDFObjectHandle value = info.getKey(pair.key);
        auto xmp = xmp_value(xml, pair.tag);
        if (value.isNull() && !xmp) continue;
        if (!value.isString()) return std::string("the XMP metadata has ") + pair.tag + " but the document information has no " + (pair.key + 1);
        if (!xmp || *xmp != xml_escape(clean_text(value.getUTF8Value())))
            return std::string("the document information's ") + (pair.key + 1) +
                   " does not match the XMP metadata's " + pair.tag;
    }
    QPDFObjectHandle created = info.getKey("/CreationDate");
    auto xmp_created = xmp_value(xml, "xmp:CreateDate");
    if (created.isString() || xmp_created) {
        if (!created.isString() || !xmp_created ||
            pdf_date_as_xmp(created.getStringValue()) != *xmp_created)
            return "the document information's CreationDate does not match xmp:CreateDate";
    }
    return std::nullopt;
}

std::optional<std::string> check_output_intent(QPDF& pdf) {
    QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
    if (!intents.isArray()) return "no output intent";
    for (QPDFObjectHandle intent : intents.aitems()) {
        if (intent.isDictionary() && is_name(intent.getKey("/S"), "/GTS_PDFA1") &&
            intent.getKey("/DestOutputProfile").isStream())
            return std::nullopt;
    }
    return "no PDF/A output intent with an ICC profile";
}

std::optional<std::string> check_object(QPDFObjectHandle object) {
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary()) return std::nullopt;

    if (dict.hasKey("/JS") || is_name(dict.getKey("/S"), "/JavaScript"))
        return "the document contains JavaScript";
    for (const char* action : {"/Launch", "/Sound", "/Movie", "/ResetForm", "/ImportData", "/Hide",
                               "/SetOCGState", "/Rendition", "/Trans", "/GoTo3DView"})
        if (is_name(dict.getKey("/S"), action) && is_name(dict.getKey("/Type"), "/Action"))
            return std::string("the document contains a forbidden ") + (action + 1) + " action";
    if (dict.hasKey("/AA")) return "the document contains additional actions (/AA)";
    if (dict.hasKey("/EmbeddedFiles")) return "the document contains embedded files";

    if (is_name(dict.getKey("/Type"), "/Font")) {
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (is_name(subtype, "/Type3") || is_name(subtype, "/Type0")) return std::nullopt;
        std::string name = dict.getKey("/BaseFont").isName() ? dict.getKey("/BaseFont").getName() : "?";
        QPDFObjectHandle descriptor = dict.getKey("/FontDescriptor");
        if (!descriptor.isDictionary() ||
            !(descriptor.getKey("/FontFile").isStream() || descriptor.getKey("/FontFile2").isStream() ||
              descriptor.getKey("/FontFile3").isStream()))
            return "the font " + name.substr(name.empty() ? 0 : 1) + " is not embedded";
        if (is_name(subtype, "/CIDFontType2") && !dict.hasKey("/CIDToGIDMap"))
            return "the font " + name.substr(name.empty() ? 0 : 1) + " has no CIDToGIDMap";
    }
    if (object.isStream() && is_name(dict.getKey("/Subtype"), "/Image")) {
        QPDFObjectHandle interpolate = dict.getKey("/Interpolate");
        if (interpolate.isBool() && interpolate.getBoolValue()) return "an image is interpolated";
        if (is_name(dict.getKey("/ColorSpace"), "/DeviceCMYK"))
            return "an image uses DeviceCMYK without a CMYK output intent";
    }
    return std::nullopt;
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

Result<void> finish_document(std::FILE* in, std::FILE* out, const PdfInfo& info, bool pdf_a) {
    FilePipeline sink(out);
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        process_file(pdf, in);
        QPDFObjectHandle root = pdf.getRoot();
        const std::string producer_text = producer();

        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(clean_text(info.title)));
        if (info.author)
            dict.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(clean_text(*info.author)));
        dict.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(clean_text(info.creator)));
        dict.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(producer_text));
        dict.replaceKey("/CreationDate", QPDFObjectHandle::newString(pdf_date(info)));
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(dict));
        root.replaceKey("/Lang", QPDFObjectHandle::newUnicodeString("en"));

        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            QPDFObjectHandle d = object.isStream() ? object.getDict() : object;
            if (!d.isDictionary()) continue;
            // The writer's subsets keep glyph ids as CIDs.
            if (is_name(d.getKey("/Subtype"), "/CIDFontType2") && !d.hasKey("/CIDToGIDMap"))
                d.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
            // Pictures are evidence: shown as recorded, never smoothed.
            if (object.isStream() && is_name(d.getKey("/Subtype"), "/Image"))
                d.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
        }

        if (pdf_a) {
            QPDFObjectHandle xmp = pdf.newStream(xmp_packet(info, producer_text));
            xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
            xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
            root.replaceKey("/Metadata", xmp);

            const std::string& icc = icc_srgb();
            if (icc.empty()) return fail(pdf_error("could not make the sRGB ICC profile"));
            QPDFObjectHandle profile = pdf.newStream(icc);
            profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
            QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
            intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
            intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
            intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
            intent.replaceKey("/RegistryName", QPDFObjectHandle::newString("http://www.color.org"));
            intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
            intent.replaceKey("/DestOutputProfile", profile);
            root.replaceKey("/OutputIntents",
                            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                pdf.makeIndirectObject(intent)}));
        }

        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&sink);
        writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    } catch (std::exception& e) {
        if (sink.error()) return fail(error::from_errno(sink.error()));
        return fail(pdf_error(e.what()));
    }
    if (sink.error()) return fail(error::from_errno(sink.error()));
    return {};
}

namespace {

std::optional<std::string> check_processed(QPDF& pdf) {
    try {
        if (pdf.anyWarnings()) return "the file has structural damage";
        if (pdf.isEncrypted() || pdf.getTrailer().hasKey("/Encrypt")) return "the document is encrypted";
        QPDFObjectHandle trailer = pdf.getTrailer();
        if (!trailer.getKey("/ID").isArray()) return "the document has no ID";
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle names = root.getKey("/Names");
        if (names.isDictionary() && (names.hasKey("/JavaScript") || names.hasKey("/EmbeddedFiles")))
            return "the document contains JavaScript or embedded files";
        if (root.hasKey("/OpenAction")) {
            QPDFObjectHandle open = root.getKey("/OpenAction");
            if (open.isDictionary() && !is_name(open.getKey("/S"), "/GoTo"))
                return "the document opens with a forbidden action";
        }
        if (auto finding = check_metadata(pdf)) return finding;
        if (auto finding = check_output_intent(pdf)) return finding;
        for (QPDFObjectHandle object : pdf.getAllObjects())
            if (auto finding = check_object(object)) return finding;
        return std::nullopt;
    } catch (std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
}

}  // namespace

std::optional<std::string> check_pdf_a(std::span<const std::uint8_t> bytes) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("document", reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return check_processed(pdf);
    } catch (std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
}

std::optional<std::string> check_pdf_a(std::FILE* file) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        process_file(pdf, file);
        return check_processed(pdf);
    } catch (std::exception& e) {
        return std::string("unreadable: ") + e.what();
    }
}

}  // namespace pdf
