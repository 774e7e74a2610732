#include "desktop/platform_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUrl>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(platformLog, "quorvance.platform")

void openOrLog(const QUrl& url) {
    if (!QDesktopServices::openUrl(url)) qCWarning(platformLog) << "could not open" << url;
}

}  // namespace

PlatformServices::PlatformServices(QObject* parent) : QObject(parent) {}

bool PlatformServices::canOpenPrivacySettings() const {
    return false;
}

void PlatformServices::reveal(const QString& path) {
    // Linux file managers have no common way to open a folder with one item
    // selected, so the folder that holds it is opened instead.
    const QFileInfo info(path);
    openOrLog(QUrl::fromLocalFile(info.absolutePath()));
}

void PlatformServices::openFile(const QString& path) {
    openOrLog(QUrl::fromLocalFile(path));
}

void PlatformServices::copyText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void PlatformServices::openPrivacySettings() {}

}  // namespace qv
