/*
 * Turns symbol names into text that draws as an icon when set in the Material Icons family. One
 * constant hash table backs both the lookup and the list of names, so a name added there is at
 * once drawable and listed. A caller needs two things together, the glyph and the font family,
 * since the glyph is only a private-use code point that another font may lack or draw differently.
 * An unknown name is not an error: it is logged and gives an empty text.
 */
#include "look/symbols.h"

#include <QHash>
#include <QLoggingCategory>

namespace qv {

namespace {

// Lookups that fail are reported under this category, so Qt's logging rules can filter them by its
// name.
Q_LOGGING_CATEGORY(symbolLog, "quorvance.symbols")

// Symbol name -> Material Icons code point (the name of the Material glyph in
// the comment where it is not obvious).
const QHash<QString, char32_t>& glyphs() {
    // Built on the first call and never changed afterwards; C++ makes that first initialization
    // thread-safe, and later calls only read. Names must stay unique, as a hash keeps one value
    // per key. Code points may repeat: "folder" and "folder.fill" both give 0xe2c7, so a glyph
    // cannot be traced back to one name.
    static const QHash<QString, char32_t> table{
        {QStringLiteral("iphone"), 0xe32c},                            // smartphone
        {QStringLiteral("iphone.slash"), 0xe201},                      // mobile_off
        {QStringLiteral("iphone.radiowaves.left.and.right"), 0xe0dd},  // phonelink_ring
        {QStringLiteral("lock.iphone"), 0xe0dc},                       // phonelink_lock
        {QStringLiteral("cable.connector"), 0xefe6},                   // cable
        {QStringLiteral("lock.fill"), 0xe897},                         // lock
        {QStringLiteral("lock.open.fill"), 0xe898},                    // lock_open
        {QStringLiteral("lock.shield.fill"), 0xef3d},                  // admin_panel_settings
        {QStringLiteral("checkmark.shield.fill"), 0xe8e8},             // verified_user
        {QStringLiteral("checkmark.seal.fill"), 0xef76},               // verified
        {QStringLiteral("checkmark"), 0xe5ca},
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},             // check_circle
        {QStringLiteral("chevron.up.chevron.down"), 0xe5d7},           // unfold_more
        {QStringLiteral("archivebox"), 0xe1a1},                        // inventory_2
        {QStringLiteral("archivebox.fill"), 0xe1a1},                   // inventory_2
        {QStringLiteral("externaldrive"), 0xe1db},                     // storage
        {QStringLiteral("externaldrive.badge.xmark"), 0xeb83},         // folder_off
        {QStringLiteral("folder"), 0xe2c7},
        {QStringLiteral("folder.fill"), 0xe2c7},
        {QStringLiteral("folder.fill.badge.plus"), 0xe2cc},            // create_new_folder
        {QStringLiteral("arrow.clockwise"), 0xe5d5},                   // refresh
        {QStringLiteral("arrow.down.circle.fill"), 0xf181},            // arrow_circle_down
        {QStringLiteral("arrow.uturn.backward"), 0xe166},              // undo
        {QStringLiteral("bubble.left.and.bubble.right.fill"), 0xe0bf}, // forum
        {QStringLiteral("bubble.left.fill"), 0xe0ca},                  // chat_bubble
        {QStringLiteral("message"), 0xe0cb},                           // chat_bubble_outline
        {QStringLiteral("message.fill"), 0xe0b7},                      // chat
        {QStringLiteral("text.bubble.fill"), 0xe0d8},                  // textsms
        {QStringLiteral("doc.fill"), 0xe873},                          // description
        {QStringLiteral("doc.richtext"), 0xef42},                      // article
        {QStringLiteral("doc.richtext.fill"), 0xe415},                 // picture_as_pdf
        {QStringLiteral("doc.zipper"), 0xeb2c},                        // folder_zip
        {QStringLiteral("doc.on.doc"), 0xe14d},                        // content_copy
        {QStringLiteral("doc.badge.ellipsis"), 0xf1bb},                // pending_actions
        {QStringLiteral("exclamationmark.triangle"), 0xf083},          // warning_amber
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},     // warning
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},       // error
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},                 // cancel
        {QStringLiteral("magnifyingglass"), 0xe8b6},                   // search
        {QStringLiteral("gearshape.2.fill"), 0xe8b8},                  // settings
        {QStringLiteral("icloud.slash.fill"), 0xe2c1},                 // cloud_off
        {QStringLiteral("film.fill"), 0xe02c},                         // movie
        {QStringLiteral("waveform"), 0xe1b8},                          // graphic_eq
        {QStringLiteral("person.2.fill"), 0xe7ef},                     // group
        {QStringLiteral("person.crop.square.fill"), 0xe851},           // account_box
        {QStringLiteral("number"), 0xe9ef},                            // tag
        {QStringLiteral("square.and.arrow.up"), 0xe6b8},               // ios_share
        {QStringLiteral("square.and.arrow.up.fill"), 0xe6b8},          // ios_share
    };
    return table;
}

}  // namespace

// Has to equal the family name the font file itself reports, because Qt finds a loaded font by
// that name; a differing name would make Qt substitute another font.
QString symbolFontFamily() {
    return QStringLiteral("Material Icons");
}

QString symbolGlyph(const QString& name) {
    // An empty name gives no glyph without logging a warning, unlike a name that is missing from
    // the table.
    if (name.isEmpty()) return {};
    // constFind leaves the table as it is and tells a missing name apart from a stored value,
    // which the warning below depends on.
    const auto it = glyphs().constFind(name);
    if (it == glyphs().constEnd()) {
        // Logged on each failed lookup, not once per name, so an icon that is asked for repeatedly
        // repeats the line.
        qCWarning(symbolLog) << "no glyph for the symbol" << name;
        return {};
    }
    // Copied into a local because fromUcs4 takes a pointer and a length; the length of 1 is
    // needed, as no terminating zero follows the value.
    const char32_t codePoint = *it;
    // "checkmark" gives the text U+E5CA. The code points in the table all lie below 0x10000, so
    // each result is a single QChar.
    return QString::fromUcs4(&codePoint, 1);
}

QStringList symbolNames() {
    // The hash returns its keys in no dependable order, and Qt may seed hashes differently in each
    // process; sorting gives callers the same list on every run, with "checkmark" ahead of
    // "checkmark.circle.fill".
    QStringList names = glyphs().keys();
    names.sort();
    return names;
}

}  // namespace qv
