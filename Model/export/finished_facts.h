// What the export sheet says of a finished export: the package folder's
// name and the card of facts, each row's text and whether it shows.
#pragma once

#include <QString>
#include <QVariantMap>

#include "core_client/records.h"

namespace qv::finished_facts {

struct Facts {
    QString folderName;        // the folder's last part, trailing slashes aside
    QString messages;
    QString pages;
    bool exhibitShown = false; // an exhibit was named
    QString exhibit;
    bool numberingShown = false;  // both the first and the last number are known
    QString numberingLabel;       // "Page numbers" or "Bates range"
    QString numberingRange;       // "first – last"
    QString attachments;          // "12 included", with " · 3 not in backup" when some are missing
    QString pdfAIssue;            // why the PDF is not PDF/A, "Standard PDF" when unsaid
    bool operator==(const Facts&) const = default;
};

Facts facts(const core_client::ExportSummary& summary);

// For QML, merged into the summary: folderName, messagesText, pagesText,
// exhibitShown, exhibitText, numberingShown, numberingLabel, numberingText,
// attachmentsText, pdfAIssueText.
void addTo(QVariantMap& map, const Facts& facts);

}  // namespace qv::finished_facts
