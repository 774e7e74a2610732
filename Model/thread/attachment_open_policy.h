// Whether an attachment may be opened in its default application with one
// click. Attachments come from strangers; a script or a program opened that
// way could run. Only files whose content is a kind of document that opens
// in a viewer (pictures, audio, video, PDF, plain text, contact cards, office
// documents, archives) are opened; anything else is shown in its folder.
// Both the content and the name must say so: the desktop picks the
// application by the name, so a program named "invoice.pdf" is shown in its
// folder too. Safe on any thread.
#pragma once

#include <QString>

namespace qv {

enum class OpenAction { open, reveal };

OpenAction attachmentOpenAction(const QString& path);

// Whether a MIME type (by its canonical name) is one that opens in a viewer.
bool opensInViewer(const QString& mimeType);

}  // namespace qv
