/*
 * Reads a file's size and encryption key out of its archived record. A broken frame is an error,
 * while a missing or unusable size or key just leaves that member absent.
 */
#include "store/mbfile.h"

#include "store/property_list.h"

namespace pl = property_list;

Result<MbFile> MbFile::parse(ByteView bytes) {
    pl::Plist root = TRY(pl::parse(bytes));
    plist_t objects = pl::item(root.get(), "$objects");
    if (!pl::is(objects, PLIST_ARRAY))
        return fail(error::Error::format("MBFile without $objects"));
    plist_t record = pl::element(objects, 1);
    if (!pl::is(record, PLIST_DICT))
        return fail(error::Error::format("MBFile without root"));

    MbFile file;
    file.size = pl::unsigned_integer(pl::item(record, "Size"));

    plist_t key = pl::item(record, "EncryptionKey");
    // The key may be a reference, a UID that is an index into "$objects", or stand in the record
    // itself. Whichever it is, its bytes are either plain data or under "NS.data".
    if (auto index = pl::uid(key))
        key = pl::element(objects, *index);
    if (auto inline_data = pl::data(key))
        file.encryption_key = std::move(*inline_data);
    else if (auto wrapped = pl::data(pl::item(key, "NS.data")))
        file.encryption_key = std::move(*wrapped);
    return file;
}
