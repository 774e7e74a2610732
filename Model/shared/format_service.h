// Format's texts for QML: the singleton Format in Quorvance.Models. It formats in
// the current locale, zone and clock unless a fixed context was set (screenshots
// and view tests fix them so that the texts do not depend on the day).
#pragma once

#include <QObject>
#include <QVariant>
#include <optional>
#include <QtQml/qqmlregistration.h>

#include "shared/formatting.h"

#include "shared/qml_services.h"

namespace qv {

class FormatService : public QObject {
    Q_OBJECT
    // The locale the texts are in, as a BCP 47 name.
    Q_PROPERTY(QString locale READ localeName NOTIFY contextChanged)
public:
    explicit FormatService(QObject* parent = nullptr);

    // `timeMs`: milliseconds since 1970 as a number, or null/undefined for none.
    Q_INVOKABLE QString lastMessage(const QVariant& timeMs) const;
    Q_INVOKABLE QString model(const QString& productType) const;
    // Counts as the window words them ("1 message", "1234567 messages"),
    // from QML's numbers.
    Q_INVOKABLE QString messages(double count) const;
    Q_INVOKABLE QString conversations(double count) const;

    // A number field's number (whole_numbers.h): its text, and the number a
    // text names or null.
    Q_INVOKABLE QString wholeNumber(double number) const;
    Q_INVOKABLE QVariant parseWholeNumber(const QString& text) const;

    void setFixedContext(std::optional<FormatContext> context);
    FormatContext context() const;
    QString localeName() const { return context().locale; }

signals:
    void contextChanged();

private:
    std::optional<FormatContext> fixed_;
};

// QML's singleton Format: the instance provided to the engine, or one of the
// engine's own (qml_services.h); never one QML makes by itself.
struct FormatServiceQml {
    Q_GADGET
    QML_FOREIGN(qv::FormatService)
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    static FormatService* create(QQmlEngine* engine, QJSEngine*) { return qmlSingleton<FormatService>(*engine); }
};

}  // namespace qv
