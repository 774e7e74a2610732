// Type-select in a list of names: the item that the letters typed so far pick,
// as a menu of time zones does when one types "new y" or "berlin".
#pragma once

#include <QStringList>
#include <QStringView>

namespace qv {

// The first item that begins with `typed`; failing that, the first with a
// part after a "/" that does. Case is ignored and "_" in an item matches a
// space. -1 when nothing matches or nothing was typed.
int typeSelectIndex(const QStringList& items, QStringView typed);

}  // namespace qv
