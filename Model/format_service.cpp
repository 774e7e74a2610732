/*
 * Passes QML's values on to Format, with either the fixed context or the current one.
 */
#include "format_service.h"


namespace qv {

FormatService::FormatService(QObject* parent) : QObject(parent) {}

QString FormatService::lastMessage(const QVariant& timeMs) const {
    if (!timeMs.isValid() || timeMs.isNull()) return Format::lastMessage(std::nullopt, context());
    bool ok = false;
    // A value that cannot be read as a number counts as no time.
    const qint64 ms = timeMs.toLongLong(&ok);
    return Format::lastMessage(ok ? std::optional<qint64>(ms) : std::nullopt, context());
}

QString FormatService::model(const QString& productType) const {
    return Format::model(productType);
}

void FormatService::setFixedContext(std::optional<FormatContext> context) {
    fixed_ = std::move(context);
}

// Without a fixed context the current one is fetched at each call, not cached.
FormatContext FormatService::context() const {
    return fixed_.value_or(FormatContext::current());
}

}  // namespace qv
