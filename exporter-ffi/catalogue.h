// The one catalogue of the interface's operations: kind, names, arguments,
// result and error of each. Both sides of the boundary derive from it:
//  - each operation's 16-bit checksum, from a canonical text of its signature
//    in which every record and enum is spelled out with its fields (so a
//    changed record layout changes the checksum of every operation using it);
//  - the lowered C prototype of each entry, checked against message_core.h.
//
// The checksum is FNV-1a (64 bits) of the canonical text, folded to 16 bits
// by XOR of its four 16-bit quarters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "message_core.h"
#include "records.h"
#include "wire.h"

namespace ffi::catalogue {

// Lets a string literal be a template argument: the characters live in a public array, so two
// Names with the same text are the same value and Object<"CancelToken"> is one type wherever it is
// written. N includes the closing zero byte.
template <std::size_t N>
struct Name {
    char data[N]{};
    // Left implicit on purpose, as a literal in a template argument list has to convert to Name by
    // itself.
    constexpr Name(const char (&text)[N]) { std::copy_n(text, N, data); }
    // Drops the closing zero byte: "open" has N = 5 and a view of 4 characters, and "" has N = 1
    // and an empty view.
    constexpr std::string_view view() const { return {data, N - 1}; }
};

// Markers for the parts of a signature that are not serialized values.
template <Name N> struct Object {};    // an interface object, crossing as its handle
template <Name N> struct Callback {};  // an application object, crossing as a 64-bit handle
struct Nothing {};                     // no result
struct NoError {};                     // the operation cannot report a CoreError

// The order must match the kinds[] table in checksum(), which is indexed by the enumerator's
// value.
enum class Kind { function, method, callback_method, constructor };

// Carries only a name and a type and has no data, so checksum() can default-construct a whole
// tuple of these just to walk through it.
template <Name ArgName, class T>
struct Arg {
    static constexpr std::string_view name = ArgName.view();
    using type = T;
};

// A description held entirely in the type; no object of it is needed. checksum() reads all of it,
// while Prototype uses only the kind, the async flag, the result and the argument types.
template <Kind K, Name ObjectName, Name OpName, bool Async, class Result, class Error, class... Args>
struct Op {
    static constexpr Kind kind = K;
    static constexpr std::string_view object = ObjectName.view();  // empty for functions
    static constexpr std::string_view name = OpName.view();
    static constexpr bool async = Async;
    using result = Result;
    using error = Error;
    using args = std::tuple<Args...>;
};

// --- Canonical text, streamed into the hash ---

struct Fnv {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Returns itself so that pieces can be chained. Only the joined characters count: "a" then "b"
    // hashes the same as "ab", which is why the text needs its own separators.
    constexpr Fnv& operator<<(std::string_view text) {
        for (char c : text) {
            // The cast stops a character with its top bit set from being sign-extended and
            // flipping the upper bytes of the hash, which would make the result depend on whether
            // char is signed.
            hash ^= static_cast<unsigned char>(c);
            // Unsigned multiplication wraps modulo 2^64, so this is well defined in a constant
            // expression too.
            hash *= 0x100000001b3ull;
        }
        return *this;
    }
    constexpr std::uint16_t folded() const {
        // The cast keeps the low 16 bits, where the shifts have lined up the four quarters. For
        // example 0x0001000200040008 folds to 1 ^ 2 ^ 4 ^ 8 = 0x000f.
        return static_cast<std::uint16_t>(hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48));
    }
};

// Matches any Object whatever its name, so describe() can recognise the marker without listing the
// interface's objects.
template <class T> struct is_object : std::false_type {};
template <Name N> struct is_object<Object<N>> : std::true_type {};
template <class T> struct is_callback : std::false_type {};
template <Name N> struct is_callback<Callback<N>> : std::true_type {};

// Declared ahead because describe() and describe_alternatives() call each other, and argument
// lookup would not find describe() for standard types.
template <class T> constexpr void describe(Fnv& out);

// T is the variant type. The comma fold runs left to right, so alternatives are written in their
// declared order and moving one changes the checksum.
template <class T, std::size_t... I>
constexpr void describe_alternatives(Fnv& out, std::index_sequence<I...>) {
    ((describe<std::variant_alternative_t<I, T>>(out), out << ","), ...);
}

// Writes the canonical text of T by recursion. The first matching branch wins and the others are
// not compiled, so each branch may use members that only its own kind of type has.
template <class T>
constexpr void describe(Fnv& out) {
    using namespace ffi::wire;
    // These comparisons are exact and convert nothing, so changing a field from uint32 to uint64
    // changes the text.
    if constexpr (std::same_as<T, bool>) out << "bool";
    else if constexpr (std::same_as<T, std::int64_t>) out << "int64";
    else if constexpr (std::same_as<T, std::uint64_t>) out << "uint64";
    else if constexpr (std::same_as<T, std::uint32_t>) out << "uint32";
    else if constexpr (std::same_as<T, double>) out << "float64";
    else if constexpr (std::same_as<T, std::string>) out << "text";
    else if constexpr (std::same_as<T, Bytes>) out << "bytes";
    else if constexpr (std::same_as<T, Nothing>) out << "nothing";
    else if constexpr (std::same_as<T, NoError>) out << "none";
    else if constexpr (is_optional<T>::value) { out << "optional<"; describe<typename T::value_type>(out); out << ">"; }
    else if constexpr (is_sequence<T>::value) { out << "sequence<"; describe<typename T::value_type>(out); out << ">"; }
    else if constexpr (is_object<T>::value) out << "object";
    else if constexpr (is_callback<T>::value) out << "callback";
    else if constexpr (PlainEnum<T> || std::same_as<T, CoreError>) {
        // Variants are written by name, in Schema order. An enum named E with variants a and b
        // gives "E{a,b,}", so adding, renaming or reordering one changes the checksum. CoreError
        // takes this branch as well, so its message string does not appear.
        out << Schema<T>::name << "{";
        for (auto variant : Schema<T>::variants) out << variant << ",";
        out << "}";
    } else if constexpr (FieldEnum<T>) {
        // Here the alternatives of the variant in `value` are described in full, including their
        // own fields.
        out << Schema<T>::name << "{";
        describe_alternatives<decltype(T::value)>(out, std::make_index_sequence<std::variant_size_v<decltype(T::value)>>{});
        out << "}";
    } else if constexpr (RecordType<T>) {
        out << Schema<T>::name << "{";
        // Each Schema field holds a name and a member pointer; the member's type is taken from an
        // unevaluated expression, so no record is built. Fields id (int64) and title (text) give
        // "id:int64,title:text,". A member that is left out of the Schema would not affect the
        // checksum.
        std::apply([&](const auto&... field) {
            ((out << field.name << ":", describe<std::remove_cvref_t<decltype(std::declval<T>().*(field.member))>>(out), out << ","), ...);
        }, Schema<T>::fields);
        out << "}";
    } else {
        // The condition depends on T, so it fails only when this branch is really compiled for
        // some type. A new field type must get a branch above before an operation can use it.
        static_assert(sizeof(T) == 0, "type without a canonical text");
    }
}
// Object and callback names are part of the text.
template <Name N> constexpr void describe_named(Fnv& out, Object<N>*) { out << "object " << N.view(); }
template <Name N> constexpr void describe_named(Fnv& out, Callback<N>*) { out << "callback " << N.view(); }
// The fallback for all other types. The argument is a null pointer that serves only to pick the
// overload, so no T is created; the overloads for Object, Callback and optional callbacks are more
// specialised and win over this one.
template <class T> constexpr void describe_named(Fnv& out, T*) { describe<T>(out); }
// Without this overload an optional callback would go through describe() and come out as
// "optional<callback>", so exchanging one callback interface for another would leave the checksum
// unchanged.
template <Name N> constexpr void describe_named(Fnv& out, std::optional<Callback<N>>*) {
    out << "optional<callback " << N.view() << ">";
}

// Feeds the signature piece by piece into the hash, without building a string. For
// system_backup_root the text is "function ::system_backup_root()->optional<text>!none"; for
// describe_backup it starts with "function ::describe_backup(path:text,)->". Any change to this
// punctuation changes the checksums of all operations.
template <class O>
constexpr std::uint16_t checksum() {
    Fnv out;
    constexpr std::string_view kinds[] = {"function", "method", "callback method", "constructor"};
    out << kinds[static_cast<int>(O::kind)] << (O::async ? " async " : " ") << O::object << "::" << O::name << "(";
    // The tuple's values are empty Args, used only for their types. Argument names are part of the
    // text, so renaming one changes the checksum just as changing its type does.
    std::apply([&](auto... arg) {
        ((out << decltype(arg)::name << ":", describe_named(out, static_cast<typename decltype(arg)::type*>(nullptr)), out << ","), ...);
    }, typename O::args{});
    out << ")->";
    describe_named(out, static_cast<typename O::result*>(nullptr));
    out << "!";
    // An operation that can fail spells out the CoreError variants here, so a new variant changes
    // the checksum of each operation that reports CoreError and leaves the NoError ones alone.
    describe<typename O::error>(out);
    return out.folded();
}

// --- The operations, in the order the caller checks their checksums ---

using Text = std::string;
using BackupSessionObj = Object<"BackupSession">;
using CancelTokenObj = Object<"CancelToken">;
using ExportCancelTokenObj = Object<"ExportCancelToken">;
using BackupObserverCb = Callback<"BackupObserver">;
using ExportObserverCb = Callback<"ExportObserver">;
using ImagePreviewerCb = Callback<"ImagePreviewer">;
constexpr auto F = Kind::function;
constexpr auto M = Kind::method;
constexpr auto CM = Kind::callback_method;
constexpr auto C = Kind::constructor;

using backup_device = Op<F, "", "backup_device", true, Text, CoreError, Arg<"udid", Text>, Arg<"root", Text>,
                         Arg<"observer", BackupObserverCb>, Arg<"cancel", CancelTokenObj>>;
using describe_backup = Op<F, "", "describe_backup", false, LocalBackup, CoreError, Arg<"path", Text>>;
using device_info = Op<F, "", "device_info", true, DeviceInfo, CoreError, Arg<"udid", Text>>;
using list_devices = Op<F, "", "list_devices", true, std::vector<ConnectedDevice>, CoreError>;
using pair_device = Op<F, "", "pair_device", true, Nothing, CoreError, Arg<"udid", Text>>;
using scan_backups = Op<F, "", "scan_backups", false, std::vector<LocalBackup>, CoreError, Arg<"root", Text>>;
using system_backup_root = Op<F, "", "system_backup_root", false, std::optional<Text>, NoError>;

using backupobserver_on_progress =
    Op<CM, "BackupObserver", "on_progress", false, Nothing, NoError, Arg<"progress", BackupProgress>>;
using backupsession_attachment_available = Op<M, "BackupSession", "attachment_available", false, bool, CoreError,
                                              Arg<"attachmentId", std::int64_t>>;
using backupsession_attachment_path =
    Op<M, "BackupSession", "attachment_path", false, Text, CoreError, Arg<"attachmentId", std::int64_t>>;
using backupsession_conversations =
    Op<M, "BackupSession", "conversations", false, std::vector<Conversation>, CoreError>;
using backupsession_export_conversation =
    Op<M, "BackupSession", "export_conversation", false, ExportSummary, CoreError, Arg<"options", ExportOptions>,
       Arg<"destDir", Text>, Arg<"previewer", std::optional<ImagePreviewerCb>>, Arg<"observer", ExportObserverCb>,
       Arg<"cancel", ExportCancelTokenObj>>;
using backupsession_messages =
    Op<M, "BackupSession", "messages", false, std::vector<Message>, CoreError, Arg<"conversationId", std::int64_t>,
       Arg<"offset", std::uint32_t>, Arg<"limit", std::uint32_t>>;
using backupsession_summary = Op<M, "BackupSession", "summary", false, SessionSummary, NoError>;
using canceltoken_cancel = Op<M, "CancelToken", "cancel", false, Nothing, NoError>;
using exportcanceltoken_cancel = Op<M, "ExportCancelToken", "cancel", false, Nothing, NoError>;
using exportobserver_on_progress =
    Op<CM, "ExportObserver", "on_progress", false, Nothing, NoError, Arg<"phase", ExportPhase>,
       Arg<"done", std::uint64_t>, Arg<"total", std::uint64_t>>;
using imagepreviewer_preview_jpeg = Op<CM, "ImagePreviewer", "preview_jpeg", false, std::optional<Bytes>, NoError,
                                       Arg<"path", Text>, Arg<"maxPixels", std::uint32_t>>;

using backupsession_open = Op<C, "BackupSession", "open", false, BackupSessionObj, CoreError, Arg<"path", Text>,
                              Arg<"password", std::optional<Text>>, Arg<"workRoot", Text>>;
using canceltoken_new = Op<C, "CancelToken", "new", false, CancelTokenObj, NoError>;
using exportcanceltoken_new = Op<C, "ExportCancelToken", "new", false, ExportCancelTokenObj, NoError>;

// All operations in checksum order: functions, methods, constructors.
using All = std::tuple<backup_device, describe_backup, device_info, list_devices, pair_device, scan_backups,
                       system_backup_root, backupobserver_on_progress, backupsession_attachment_available,
                       backupsession_attachment_path, backupsession_conversations,
                       backupsession_export_conversation, backupsession_messages, backupsession_summary,
                       canceltoken_cancel, exportcanceltoken_cancel, exportobserver_on_progress,
                       imagepreviewer_preview_jpeg, backupsession_open, canceltoken_new, exportcanceltoken_new>;

inline constexpr std::uint32_t contract_version = 30;

// --- Lowering: the C prototype an operation's entry must have ---

template <class T> struct lowered_arg { using type = MessageCoreByteBuffer; };
// Types with a specialisation cross directly; the rest, such as strings, records and lists, use
// the byte buffer above. An optional callback has none either, so the `previewer` argument of
// export_conversation crosses as a buffer and not as a bare 64-bit handle.
template <> struct lowered_arg<std::int64_t> { using type = std::int64_t; };
template <> struct lowered_arg<std::uint32_t> { using type = std::uint32_t; };
template <> struct lowered_arg<std::uint64_t> { using type = std::uint64_t; };
template <> struct lowered_arg<bool> { using type = std::int8_t; };
template <Name N> struct lowered_arg<Object<N>> { using type = MessageCoreHandle; };
template <Name N> struct lowered_arg<Callback<N>> { using type = std::uint64_t; };

// Only results that the listed operations need are specialised. A bare integer result would
// therefore lower to a byte buffer, unlike an integer argument.
template <class T> struct lowered_result { using type = MessageCoreByteBuffer; };
template <> struct lowered_result<Nothing> { using type = void; };
template <> struct lowered_result<bool> { using type = std::int8_t; };
template <Name N> struct lowered_result<Object<N>> { using type = MessageCoreHandle; };

// Never called: only its return type is used, through decltype. The null tuple pointer is there so
// that Args can be deduced from it.
template <class O, class... Args>
auto prototype_of(std::tuple<Args...>*) {
    using R = typename lowered_result<typename O::result>::type;
    // An async entry returns a pointer and has no status parameter, so neither R nor the call
    // status shows up in its prototype. device_info becomes void* (*)(MessageCoreByteBuffer).
    if constexpr (O::async) return static_cast<void* (*)(typename lowered_arg<typename Args::type>::type...)>(nullptr);
    else if constexpr (O::kind == Kind::method)
        return static_cast<R (*)(MessageCoreHandle, typename lowered_arg<typename Args::type>::type..., MessageCoreCallStatus*)>(nullptr);
    else
        return static_cast<R (*)(typename lowered_arg<typename Args::type>::type..., MessageCoreCallStatus*)>(nullptr);
}
// The entry's pointer type, e.g. `Prototype<describe_backup>`.
template <class O>
using Prototype = decltype(prototype_of<O>(static_cast<typename O::args*>(nullptr)));

}  // namespace ffi::catalogue
