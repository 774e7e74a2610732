// The initials an avatar shows for a title: the first letter of each of its first
// two space-separated words, upper-cased; "#" when neither begins with a letter
// (telephone numbers, "#tag", the empty title).
#pragma once

#include <QString>

namespace qv {

QString avatarInitials(const QString& title);

}  // namespace qv
