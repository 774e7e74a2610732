#pragma once
// Stands in for userMessage until the shared texts land.
#include <QString>
#include "outcome.h"
namespace qv {
inline QString userMessage(const Failure& failure) {
    if (const auto* error = coreError(failure)) return QString::fromStdString(error->message());
    return QString::fromStdString(std::get<InternalFailure>(failure).detail);
}
}  // namespace qv
