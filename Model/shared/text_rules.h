// Small text rules that several models share.
#pragma once

#include <QString>

namespace qv {

// `text` without the space separators (any Unicode space, category Zs) and
// tabs at its ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// `text` without the white space (Unicode's White_Space: spaces, tabs, line
// breaks) at its ends: the trimming the export applies to the texts it prints.
QString trimWhiteSpace(const QString& text);

}  // namespace qv
