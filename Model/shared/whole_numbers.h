// Whole numbers as the window's number fields show and read them: in the
// locale's digits without grouping; typed in the locale's digits or in ASCII
// ones, with the locale's minus sign or "-", at most 15 digits (every such
// number is exact in QML's numbers).
#pragma once

#include <QLocale>
#include <QString>
#include <QValidator>
#include <optional>
#include <QtQml/qqmlregistration.h>

namespace qv::whole_numbers {

inline constexpr int maxDigits = 15;

QString text(qint64 number, const QLocale& locale);
// The number a field's whole text names; none for an empty text, a sign
// alone, or anything else.
std::optional<qint64> parse(const QString& text, const QLocale& locale);
// What may stand in the field while it is typed: a sign and digits as above.
bool typable(const QString& text, const QLocale& locale);

}  // namespace qv::whole_numbers

namespace qv {

// For QML: a number field's validator in the locale `locale` (a BCP 47 name,
// as Format.locale gives it).
class WholeNumberValidator : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString locale READ localeName WRITE setLocaleName NOTIFY localeNameChanged)
public:
    explicit WholeNumberValidator(QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;

    QString localeName() const { return localeName_; }
    void setLocaleName(const QString& name);

signals:
    void localeNameChanged();

private:
    QString localeName_;
};

}  // namespace qv
