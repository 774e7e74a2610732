// The one owner of libplist nodes, for the store and the device link alike.
#pragma once

#include <memory>

#include <plist/plist.h>

namespace property_list {

struct Free {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns a node and everything below it (a whole list when it is the root).
using Plist = std::unique_ptr<void, Free>;

}  // namespace property_list
