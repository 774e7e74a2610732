#include "export/finished_facts.h"

namespace qv::finished_facts {

namespace {

QString folderName(const std::string& folder) {
    QString path = QString::fromStdString(folder);
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

Facts facts(const core_client::ExportSummary& summary) {
    Facts result;
    result.folderName = folderName(summary.folder);
    result.messages = QString::number(summary.messages);
    result.pages = QString::number(summary.pages);
    result.exhibitShown = summary.exhibit.has_value();
    result.exhibit = QString::fromStdString(summary.exhibit.value_or(std::string()));
    result.numberingShown = summary.numberFirst && summary.numberLast;
    if (result.numberingShown) {
        const QString first = QString::fromStdString(*summary.numberFirst);
        // Page numbering stamps "Page N"; anything else is a Bates number.
        result.numberingLabel = first.startsWith(QStringLiteral("Page")) ? QStringLiteral("Page numbers")
                                                                           : QStringLiteral("Bates range");
        result.numberingRange = first + QStringLiteral(" \u2013 ") + QString::fromStdString(*summary.numberLast);
    }
    result.attachments = QString::number(summary.attachmentsIncluded) + QStringLiteral(" included");
    if (summary.attachmentsMissing > 0)
        result.attachments += QStringLiteral(" \u00B7 ") + QString::number(summary.attachmentsMissing) +
                              QStringLiteral(" not in backup");
    result.pdfAIssue = summary.pdfAIssue ? QString::fromStdString(*summary.pdfAIssue) : QStringLiteral("Standard PDF");
    return result;
}

void addTo(QVariantMap& map, const Facts& facts) {
    map.insert(QStringLiteral("folderName"), facts.folderName);
    map.insert(QStringLiteral("messagesText"), facts.messages);
    map.insert(QStringLiteral("pagesText"), facts.pages);
    map.insert(QStringLiteral("exhibitShown"), facts.exhibitShown);
    map.insert(QStringLiteral("exhibitText"), facts.exhibit);
    map.insert(QStringLiteral("numberingShown"), facts.numberingShown);
    map.insert(QStringLiteral("numberingLabel"), facts.numberingLabel);
    map.insert(QStringLiteral("numberingText"), facts.numberingRange);
    map.insert(QStringLiteral("attachmentsText"), facts.attachments);
    map.insert(QStringLiteral("pdfAIssueText"), facts.pdfAIssue);
}

}  // namespace qv::finished_facts
