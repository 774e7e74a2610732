// Small text rules that several models share.
#pragma once

#include <QString>

namespace qv {

// `text` without the space separators (any Unicode space, category Zs) and
// tabs at its ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

}  // namespace qv
