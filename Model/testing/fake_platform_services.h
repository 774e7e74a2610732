// Platform services for tests: records each action as "action:argument" and
// starts nothing.
#pragma once

#include <QStringList>

#include "desktop/platform_services.h"

namespace qv {

// The overrides all go through record(), so `calls` keeps the order in which the actions were
// asked for, across the different kinds.
class FakePlatformServices : public PlatformServices {
    Q_OBJECT
    Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)

public:
    using PlatformServices::PlatformServices;

    QStringList calls() const { return calls_; }
    // Signals even when the list was already empty.
    Q_INVOKABLE void clear() { calls_.clear(); emit callsChanged(); }

    void reveal(const QString& path) override { record(QStringLiteral("reveal:") + path); }
    void openFile(const QString& path) override { record(QStringLiteral("openFile:") + path); }
    void copyText(const QString& text) override { record(QStringLiteral("copyText:") + text); }
    // The colon stays although there is no argument, so a test has to expect
    // "openPrivacySettings:".
    void openPrivacySettings() override { record(QStringLiteral("openPrivacySettings:")); }

signals:
    void callsChanged();

private:
    // Repeated calls are kept as separate entries, so a test can notice an action done twice.
    void record(const QString& call) {
        calls_.append(call);
        emit callsChanged();
    }
    QStringList calls_;
};

}  // namespace qv
