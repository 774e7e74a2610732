// Format's texts for QML: the singleton Format in Quorvance.Models. It formats in
// the current locale, zone and clock unless a fixed context was set (screenshots
// and view tests fix them so that the texts do not depend on the day).
#pragma once

#include <QObject>
#include <QVariant>
#include <optional>

#include "formatting.h"

namespace qv {

class FormatService : public QObject {
    Q_OBJECT
public:
    explicit FormatService(QObject* parent = nullptr);

    // `timeMs`: milliseconds since 1970 as a number, or null/undefined for none.
    Q_INVOKABLE QString lastMessage(const QVariant& timeMs) const;
    Q_INVOKABLE QString model(const QString& productType) const;
    // Counts as the window words them ("1 message", "1234567 messages"),
    // from QML's numbers.
    Q_INVOKABLE QString messages(double count) const;
    Q_INVOKABLE QString conversations(double count) const;

    void setFixedContext(std::optional<FormatContext> context);
    FormatContext context() const;

private:
    std::optional<FormatContext> fixed_;
};

}  // namespace qv
