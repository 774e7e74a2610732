/*
 * Reads a finished PDF back and gives the first broken rule as a sentence, or nothing. Both
 * check_pdf_a overloads wrap their input in a source for check_source, which opens a Reader on it
 * and runs a Checker. The run goes from the trailer and catalog through the metadata and output
 * intent to the numbered objects. The Checker's helpers share one flag, damaged_: a value that
 * cannot be read comes back as Null or as nothing and sets the flag, so that damage is not
 * reported as a missing entry.
 */
#include "export/pdf/pdf_a_check.h"

#include "export/pdf/finish.h"
#include "export/pdf/objects.h"
#include "export/pdf/reader.h"

namespace pdf {

namespace {

// The text between <tag> and </tag>, or nothing.
std::optional<std::string> element(const std::string& xml, const std::string& tag) {
    // The opening tag has to match exactly, so an element written with attributes is not found.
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
    // The rdf:li tag may carry attributes, such as a language, so its end is searched for
    // separately.
    const auto gt = inner->find('>', li);
    const auto end = inner->find("</rdf:li>", gt);
    if (gt == std::string::npos || end == std::string::npos) return std::nullopt;
    return inner->substr(gt + 1, end - gt - 1);
}

// "D:20250304150709-05'00'" as "2025-03-04T15:07:09-05:00".
std::optional<std::string> pdf_date_as_xmp(const std::string& d) {
    // The full form is 23 characters: the prefix, 14 digits, the sign, and hours and minutes each
    // followed by an apostrophe. A shorter date, such as one ending in Z, gives nothing.
    if (d.size() < 23 || d.rfind("D:", 0) != 0) return std::nullopt;
    return d.substr(2, 4) + "-" + d.substr(6, 2) + "-" + d.substr(8, 2) + "T" + d.substr(10, 2) + ":" +
           d.substr(12, 2) + ":" + d.substr(14, 2) + d.substr(16, 1) + d.substr(17, 2) + ":" +
           d.substr(20, 2);
}

// A finding, or the reason the file could not be read.
using Finding = std::optional<std::string>;

// Drops the prefix so that the text can follow the "unreadable" wording of the callers.
std::string without_prefix(const error::Error& error) {
    std::string text = error.text();
    if (text.rfind("PDF: ", 0) == 0) text.erase(0, 5);
    return text;
}

// Reads what the checks look at; a failure to read an object is damage.
class Checker {
public:
    explicit Checker(const Reader& reader) : reader_(reader) {}

    Finding run(const ObjectProgress& progress) {
        const Dictionary& trailer = reader_.trailer();
        if (trailer.has("Encrypt")) return "the document is encrypted";
        // An unreadable ID resolves to Null and fails this test just like a missing one;
        // damaged_or then picks the right message.
        if (!resolved(trailer.find("ID")).as<Array>()) return damaged_or("the document has no ID");
        const Object root_object = resolved(trailer.find("Root"));
        const Dictionary* root = root_object.as<Dictionary>();
        if (!root) return damaged_or("unreadable: the document has no catalog");
        const Object names = resolved(root->find("Names"));
        if (const Dictionary* dict = names.as<Dictionary>();
            dict && (dict->has("JavaScript") || dict->has("EmbeddedFiles")))
            return "the document contains JavaScript or embedded files";
        // A value that is not a dictionary, such as a destination array, passes; an action
        // dictionary has to be a GoTo.
        if (root->has("OpenAction")) {
            const Object open = resolved(root->find("OpenAction"));
            if (const Dictionary* dict = open.as<Dictionary>(); dict && !name_is(*dict, "S", "GoTo"))
                return damaged_or("the document opens with a forbidden action");
        }
        // An unreadable Names or OpenAction looked absent above, so the flag has to be tested
        // before going on.
        if (damaged_) return kDamage;
        if (auto finding = metadata(*root)) return damaged_or(*finding);
        if (auto finding = output_intent(*root)) return damaged_or(*finding);
        // Object 0 heads the free list of a classic cross-reference table, so counting starts at
        // 1.
        for (std::uint32_t number = 1; number < reader_.object_count(); ++number) {
            if (progress && number % kObjectsPerReport == 0) progress(number, reader_.object_count());
            if (!reader_.in_use(number)) continue;
            auto object = reader_.object(number);
            if (!object || object->repeated_keys) return kDamage;
            // A finding goes through damaged_or because the object may refer to others that could
            // not be read.
            if (auto finding = check_object(*object)) return damaged_or(*finding);
        }
        // Catches reads that failed without leading to a finding, for instance an unreadable
        // Interpolate value, which looks like an absent one.
        if (damaged_) return kDamage;
        return std::nullopt;
    }

private:
    static constexpr const char* kDamage = "the file has structural damage";

    // A finding made while an object could not be read is the damage.
    std::string damaged_or(std::string finding) const { return damaged_ ? kDamage : std::move(finding); }

    // Follows a reference to its value. A missing key and an unreadable object both give Null, but
    // the second also sets damaged_, so callers can test the type at once and leave the
    // distinction to run.
    Object resolved(const Object* object) {
        if (!object) return Object{Null{}};
        auto value = reader_.resolve(*object);
        if (!value) {
            damaged_ = true;
            return Object{Null{}};
        }
        return std::move(*value);
    }
    bool name_is(const Dictionary& dict, std::string_view key, std::string_view name) {
        return resolved(dict.find(key)).is_name(name);
    }
    // The stream a value refers to (streams are always indirect).
    std::optional<IndirectObject> stream(const Object* object) {
        // A direct value, a number not in use and an object without a stream give nothing and do
        // not count as damage; a failed read does.
        const Ref* ref = object ? object->as<Ref>() : nullptr;
        if (!ref || !reader_.in_use(ref->number)) return std::nullopt;
        auto target = reader_.object(ref->number);
        if (!target) {
            damaged_ = true;
            return std::nullopt;
        }
        if (!target->stream) return std::nullopt;
        return std::move(*target);
    }

    Finding metadata(const Dictionary& root) {
        auto metadata = stream(root.find("Metadata"));
        if (!metadata) return "no XMP metadata";
        // Null means that there is no Filter. If the entry could not be read, damaged_ is set and
        // run reports the damage later.
        if (!resolved(metadata->value.as<Dictionary>()->find("Filter")).as<Null>())
            return "the XMP metadata stream is compressed";
        auto data = reader_.stream_data(*metadata->stream);
        if (!data) return "unreadable XMP metadata: " + without_prefix(data.error());
        const std::string& xml = *data;
        // A missing element compares unequal to the text, so it gives the same finding as a wrong
        // value.
        if (element(xml, "pdfaid:part") != "2") return "the XMP metadata does not declare pdfaid:part 2";
        if (element(xml, "pdfaid:conformance") != "B")
            return "the XMP metadata does not declare pdfaid:conformance B";

        const Object info_object = resolved(reader_.trailer().find("Info"));
        const Dictionary* info = info_object.as<Dictionary>();
        if (!info) return "no document information dictionary";
        struct Pair {
            const char* key;
            const char* tag;
        };
        const Pair pairs[] = {{"Title", "dc:title"},
                              {"Author", "dc:creator"},
                              {"Creator", "xmp:CreatorTool"},
                              {"Producer", "pdf:Producer"}};
        for (const Pair& pair : pairs) {
            const Object value = resolved(info->find(pair.key));
            auto xmp = xmp_value(xml, pair.tag);
            // A property absent from both places is consistent; one present in a single place is a
            // finding.
            if (value.as<Null>() && !xmp) continue;
            const String* text = value.as<String>();
            if (!text)
                return std::string("the XMP metadata has ") + pair.tag + " but the document information has no " +
                       pair.key;
            // The XMP text is compared as it stands in the file, still escaped, so the information
            // string is converted to UTF-8, cleaned and escaped first.
            if (!xmp || *xmp != xml_escape(clean_text(text_string_utf8(text->bytes))))
                return std::string("the document information's ") + pair.key +
                       " does not match the XMP metadata's " + pair.tag;
        }
        const Object created = resolved(info->find("CreationDate"));
        auto xmp_created = xmp_value(xml, "xmp:CreateDate");
        // One date without the other is a mismatch, and so is an information date that
        // pdf_date_as_xmp cannot convert, since nothing compares unequal to the XMP text.
        if (created.as<String>() || xmp_created) {
            if (!created.as<String>() || !xmp_created ||
                pdf_date_as_xmp(created.as<String>()->bytes) != *xmp_created)
                return "the document information's CreationDate does not match xmp:CreateDate";
        }
        return std::nullopt;
    }

    Finding output_intent(const Dictionary& root) {
        const Object intents = resolved(root.find("OutputIntents"));
        const Array* array = intents.as<Array>();
        if (!array) return "no output intent";
        // One matching intent is enough, and the others may be of any kind. The profile has to be
        // a stream, but its content is not looked at here.
        for (const Object& item : *array) {
            const Object intent = resolved(&item);
            const Dictionary* dict = intent.as<Dictionary>();
            if (dict && name_is(*dict, "S", "GTS_PDFA1") && stream(dict->find("DestOutputProfile")))
                return std::nullopt;
        }
        return "no PDF/A output intent with an ICC profile";
    }

    // Checks one numbered object by its top-level dictionary; numbers, arrays and other values
    // have nothing to check. For a stream, the dictionary is the one in front of its data.
    Finding check_object(const IndirectObject& object) {
        const Dictionary* dict = object.value.as<Dictionary>();
        if (!dict) return std::nullopt;

        if (dict->has("JS") || name_is(*dict, "S", "JavaScript")) return "the document contains JavaScript";
        // Dictionaries other than actions have an S key too, such as the output intents above, so
        // Type has to say Action as well.
        for (const char* action : {"Launch", "Sound", "Movie", "ResetForm", "ImportData", "Hide", "SetOCGState",
                                   "Rendition", "Trans", "GoTo3DView"})
            if (name_is(*dict, "S", action) && name_is(*dict, "Type", "Action"))
                return std::string("the document contains a forbidden ") + action + " action";
        if (dict->has("AA")) return "the document contains additional actions (/AA)";
        if (dict->has("EmbeddedFiles")) return "the document contains embedded files";

        if (name_is(*dict, "Type", "Font")) {
            const Object subtype = resolved(dict->find("Subtype"));
            // Type3 glyphs are drawn by content streams in the file, and a Type0 font leaves its
            // font program to its descendant CIDFont, which is itself a Type Font dictionary with
            // a descriptor.
            if (subtype.is_name("Type3") || subtype.is_name("Type0")) return std::nullopt;
            const Object base_font = resolved(dict->find("BaseFont"));
            const std::string name = base_font.as<Name>() ? base_font.as<Name>()->text : "?";
            const Object descriptor_object = resolved(dict->find("FontDescriptor"));
            const Dictionary* descriptor = descriptor_object.as<Dictionary>();
            // The key depends on the kind of font program: FontFile for Type 1, FontFile2 for
            // TrueType, FontFile3 for compact and OpenType forms. Any one of them will do if it
            // leads to a stream.
            if (!descriptor || !(stream(descriptor->find("FontFile")) || stream(descriptor->find("FontFile2")) ||
                                 stream(descriptor->find("FontFile3"))))
                return "the font " + name + " is not embedded";
            if (subtype.is_name("CIDFontType2") && !dict->has("CIDToGIDMap"))
                return "the font " + name + " has no CIDToGIDMap";
        }
        if (object.stream && name_is(*dict, "Subtype", "Image")) {
            const Object interpolate = resolved(dict->find("Interpolate"));
            // The first test is whether the value is a boolean at all, the second what it says; an
            // absent Interpolate means false.
            if (interpolate.as<bool>() && *interpolate.as<bool>()) return "an image is interpolated";
            if (name_is(*dict, "ColorSpace", "DeviceCMYK"))
                return "an image uses DeviceCMYK without a CMYK output intent";
        }
        return std::nullopt;
    }

    const Reader& reader_;
    // Set by resolved and stream and not cleared again, so one Checker serves one run.
    bool damaged_ = false;
};

// The reader is a local here because the Checker keeps just a reference to it.
Finding check_source(const Source& source, const ObjectProgress& progress) {
    auto reader = Reader::open(source);
    if (!reader) return "unreadable: " + without_prefix(reader.error());
    return Checker(*reader).run(progress);
}

}  // namespace

std::optional<std::string> check_pdf_a(std::span<const std::uint8_t> bytes) {
    return check_source(MemorySource(bytes), {});
}

std::optional<std::string> check_pdf_a(std::FILE* file, const ObjectProgress& progress) {
    auto source = FileSource::open(file);
    if (!source) return "unreadable: " + without_prefix(source.error());
    return check_source(*source, progress);
}

}  // namespace pdf
