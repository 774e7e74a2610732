// What the export sheet says of a finished export: the package folder's
// name, the card of facts, each row's text and whether it shows, and the
// PDF's path, digest and whether it is PDF/A.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "core_client/records.h"

namespace qv::finished_facts {

struct Facts {
    Q_GADGET
    QML_VALUE_TYPE(finishedFacts)
    Q_PROPERTY(QString folderName MEMBER folderName CONSTANT)
    Q_PROPERTY(QString messages MEMBER messages CONSTANT)
    Q_PROPERTY(QString pages MEMBER pages CONSTANT)
    Q_PROPERTY(bool exhibitShown MEMBER exhibitShown CONSTANT)
    Q_PROPERTY(QString exhibit MEMBER exhibit CONSTANT)
    Q_PROPERTY(bool numberingShown MEMBER numberingShown CONSTANT)
    Q_PROPERTY(QString numberingLabel MEMBER numberingLabel CONSTANT)
    Q_PROPERTY(QString numberingRange MEMBER numberingRange CONSTANT)
    Q_PROPERTY(QString attachments MEMBER attachments CONSTANT)
    Q_PROPERTY(bool pdfA MEMBER pdfA CONSTANT)
    Q_PROPERTY(QString pdfAIssue MEMBER pdfAIssue CONSTANT)
    Q_PROPERTY(QString pdfPath MEMBER pdfPath CONSTANT)
    Q_PROPERTY(QString pdfSha256 MEMBER pdfSha256 CONSTANT)

public:
    QString folderName;        // the folder's last part, trailing slashes aside
    QString messages;
    QString pages;
    bool exhibitShown = false; // an exhibit was named
    QString exhibit;
    bool numberingShown = false;  // both the first and the last number are known
    QString numberingLabel;       // "Page numbers" or "Bates range"
    QString numberingRange;       // "first – last"
    QString attachments;          // "12 included", with " · 3 not in backup" when some are missing
    bool pdfA = false;
    QString pdfAIssue;            // why the PDF is not PDF/A, "Standard PDF" when unsaid
    QString pdfPath;
    QString pdfSha256;            // lower-case hex
    bool operator==(const Facts&) const = default;
};

Facts facts(const core_client::ExportSummary& summary);

}  // namespace qv::finished_facts

namespace qv {

// The export sheet's fixed words of its finished and failed faces, and what
// the failed face says of a partial folder left behind (`folder`, empty
// when none was).
class ExportTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString messages MEMBER messages CONSTANT)
    Q_PROPERTY(QString pages MEMBER pages CONSTANT)
    Q_PROPERTY(QString exhibit MEMBER exhibit CONSTANT)
    Q_PROPERTY(QString attachments MEMBER attachments CONSTANT)
    Q_PROPERTY(QString pdfDigest MEMBER pdfDigest CONSTANT)
    Q_PROPERTY(QString pdfDigestAlso MEMBER pdfDigestAlso CONSTANT)
    Q_PROPERTY(QString failed MEMBER failed CONSTANT)

public:
    explicit ExportTexts(QObject* parent = nullptr) : QObject(parent) {}

    // The failed face's line under its title.
    Q_INVOKABLE QString failedSubtitle(const QString& folder) const;
    // "Left behind: " and the folder; empty when none was.
    Q_INVOKABLE QString leftBehind(const QString& folder) const;

    QString messages = QStringLiteral("Messages");
    QString pages = QStringLiteral("Pages");
    QString exhibit = QStringLiteral("Exhibit");
    QString attachments = QStringLiteral("Attachments");
    QString pdfDigest = QStringLiteral("PDF SHA-256");
    QString pdfDigestAlso = QStringLiteral("Also in SHA256SUMS and the report");
    QString failed = QStringLiteral("Export Failed");
};

}  // namespace qv
