/*
 * Converts loose QML values into the types that Format and whole_numbers take. Times and whole
 * numbers are formatted with one context: the fixed one if set, otherwise the current one, asked
 * for anew on each call.
 */
#include "shared/format_service.h"

#include <algorithm>
#include <cmath>

#include "shared/whole_numbers.h"

namespace qv {

FormatService::FormatService(QObject* parent) : QObject(parent) {}

QString FormatService::lastMessage(const QVariant& timeMs) const {
    if (!timeMs.isValid() || timeMs.isNull()) return Format::lastMessage(std::nullopt, context());
    bool ok = false;
    const qint64 ms = timeMs.toLongLong(&ok);
    // A value that does not convert, such as the text abc, counts as no time rather than as 0.
    return Format::lastMessage(ok ? std::optional<qint64>(ms) : std::nullopt, context());
}

namespace {

// A count from QML: a number; a fraction is cut, anything that is no count
// is 0.
qint64 countFrom(double number) {
    // 2.9 gives 2, and -3 or NaN gives 0. The cap lies just below the signed 64-bit limit of about
    // 9.22e18, so the cast stays defined.
    return std::isfinite(number) && number > 0 ? static_cast<qint64>(std::min(number, 9.0e18)) : 0;
}

}  // namespace

QString FormatService::messages(double count) const { return Format::messages(countFrom(count)); }

QString FormatService::conversations(double count) const { return Format::conversations(countFrom(count)); }

QString FormatService::model(const QString& productType) const {
    return Format::model(productType);
}

QString FormatService::wholeNumber(double number) const {
    // Within the 64-bit range: converting a double beyond it is undefined.
    const double held = std::isfinite(number) ? std::clamp(std::trunc(number), -9.0e18, 9.0e18) : 0.0;
    return whole_numbers::text(static_cast<qint64>(held), QLocale(context().locale));
}

QVariant FormatService::parseWholeNumber(const QString& text) const {
    const auto number = whole_numbers::parse(text, QLocale(context().locale));
    // QML sees null for text that does not parse, which keeps it apart from a parsed 0.
    return number ? QVariant(static_cast<double>(*number)) : QVariant::fromValue(nullptr);
}

void FormatService::setFixedContext(std::optional<FormatContext> context) {
    // Passing nullopt goes back to the current context.
    fixed_ = std::move(context);
    emit contextChanged();
}

FormatContext FormatService::context() const {
    return fixed_.value_or(FormatContext::current());
}

}  // namespace qv
