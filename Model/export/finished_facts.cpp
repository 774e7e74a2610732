/*
 * Turns the core's export summary into the texts and flags for a finished export, and words the
 * outcome of a failed one by whether a folder remains. facts() copies or formats each value once,
 * with flags telling whether the optional exhibit and numbering are present.
 */
#include "export/finished_facts.h"

namespace qv::finished_facts {

namespace {

QString folderName(const std::string& folder) {
    QString path = QString::fromStdString(folder);
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    // Trailing slashes are gone by now, so "/a/b/" gives "b". Without a slash, lastIndexOf returns
    // -1 and the whole text is kept.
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
    // Both ends must be present, as both are dereferenced below.
    result.numberingShown = summary.numberFirst && summary.numberLast;
    if (result.numberingShown) {
        const QString first = QString::fromStdString(*summary.numberFirst);
        // Page numbering stamps "Page N"; anything else is a Bates number.
        result.numberingLabel = first.startsWith(QStringLiteral("Page")) ? QStringLiteral("Page numbers")
                                                                           : QStringLiteral("Bates range");
        result.numberingRange = first + QStringLiteral(" \u2013 ") + QString::fromStdString(*summary.numberLast);
    }
    result.attachments = QString::number(summary.attachmentsIncluded) + QStringLiteral(" included");
    // The missing count is added only when there is one: "3 included · 1 not in backup".
    if (summary.attachmentsMissing > 0)
        result.attachments += QStringLiteral(" \u00B7 ") + QString::number(summary.attachmentsMissing) +
                              QStringLiteral(" not in backup");
    result.pdfA = summary.pdfA;
    // Filled whatever pdfA says, with a general text when the summary names no issue.
    result.pdfAIssue = summary.pdfAIssue ? QString::fromStdString(*summary.pdfAIssue) : QStringLiteral("Standard PDF");
    result.pdfPath = QString::fromStdString(summary.pdfPath);
    result.pdfSha256 = QString::fromStdString(summary.pdfSha256);
    return result;
}

}  // namespace qv::finished_facts

namespace qv {

QString ExportTexts::failedSubtitle(const QString& folder) const {
    // An empty folder stands for a partial folder that was removed; leftBehind reads it the same
    // way and then says nothing.
    return folder.isEmpty() ? QStringLiteral("Nothing was left behind; the partial folder was removed.")
                            : QStringLiteral("The partial folder could not be removed.");
}

QString ExportTexts::leftBehind(const QString& folder) const {
    return folder.isEmpty() ? QString() : QStringLiteral("Left behind: ") + folder;
}

}  // namespace qv

