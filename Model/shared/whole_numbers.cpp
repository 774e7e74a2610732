#include "shared/whole_numbers.h"

namespace qv::whole_numbers {

namespace {

QLocale ungrouped(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

struct Reading {
    bool negative = false;
    int digits = 0;
    qint64 value = 0;
};

// Reads a sign and digits; none when anything else stands in the text or
// there are too many digits.
std::optional<Reading> read(const QString& text, const QLocale& locale) {
    const auto zeros = locale.zeroDigit().toUcs4();
    const char32_t zero = zeros.isEmpty() ? U'0' : zeros.front();
    const QString minus = locale.negativeSign();
    Reading reading;
    qsizetype at = 0;
    if (text.startsWith(QLatin1Char('-'))) at = 1;
    else if (!minus.isEmpty() && text.startsWith(minus)) at = minus.size();
    reading.negative = at > 0;
    for (const char32_t c : QStringView(text).mid(at).toUcs4()) {
        int digit;
        if (c >= U'0' && c <= U'9') digit = static_cast<int>(c - U'0');
        else if (c >= zero && c <= zero + 9) digit = static_cast<int>(c - zero);
        else return std::nullopt;
        if (++reading.digits > maxDigits) return std::nullopt;
        reading.value = reading.value * 10 + digit;
    }
    return reading;
}

}  // namespace

QString text(qint64 number, const QLocale& locale) { return ungrouped(locale).toString(number); }

std::optional<qint64> parse(const QString& text, const QLocale& locale) {
    const auto reading = read(text, locale);
    if (!reading || reading->digits == 0) return std::nullopt;
    return reading->negative ? -reading->value : reading->value;
}

bool typable(const QString& text, const QLocale& locale) { return read(text, locale).has_value(); }

}  // namespace qv::whole_numbers

namespace qv {

WholeNumberValidator::WholeNumberValidator(QObject* parent) : QValidator(parent) {}

// A field may be left empty or with a sign alone: it shows its number again
// when it loses focus.
QValidator::State WholeNumberValidator::validate(QString& input, int&) const {
    return whole_numbers::typable(input, QLocale(localeName_)) ? Acceptable : Invalid;
}

void WholeNumberValidator::setLocaleName(const QString& name) {
    if (name == localeName_) return;
    localeName_ = name;
    emit localeNameChanged();
    emit changed();
}

}  // namespace qv
