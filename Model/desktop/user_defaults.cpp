/*
 * Keeps typed values in a JSON file by giving QSettings a custom format. QSettings holds the
 * values in memory and calls the read and write functions below to load and save the whole map.
 * Setters go through one write path that syncs at once; getters look at the kind of the stored
 * variant and refuse what does not fit, instead of letting QVariant convert it.
 */
#include "desktop/user_defaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cmath>
#include <limits>

namespace qv {

namespace {

Q_LOGGING_CATEGORY(defaultsLog, "quorvance.defaults")

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    // An empty or blank file is a valid start with no values, so it gives no warning.
    if (bytes.trimmed().isEmpty()) return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Read as empty rather than refused, so that the next save replaces it.
        qCWarning(defaultsLog) << "the defaults file is not a JSON object; it is read as empty";
        return true;
    }
    const QJsonObject object = document.object();
    // The top-level members become the keys; a nested array or object stays a single value under
    // its key.
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    // A failed write returns -1, which becomes false here and reaches QSettings as an error.
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

// Registered once, on first use: each registration would take another of the few custom format
// slots that QSettings has.
QSettings::Format jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// A bool is deliberately not listed, so a stored true reads neither as "1" nor as 1.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Gives the value only when no digit is lost: 7.0 becomes 7, while 6.5 differs from its truncation
// 6 and gives nothing.
std::optional<qint64> exactInteger(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // The unsigned range reaches twice as far, and a larger value would turn negative in the
        // cast.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(value.toULongLong());
    case QMetaType::Double: {
        const double number = value.toDouble();
        // 2^63 is exactly representable and is the first value out of range.
        if (!std::isfinite(number) || number != std::trunc(number) || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        // The checks above must come first, since casting a double outside the target range is
        // undefined.
        return static_cast<qint64>(number);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

QString UserDefaults::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Dellmorrow/defaults.json");
}

UserDefaults& UserDefaults::standard() {
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    static UserDefaults defaults(standardPath());
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, jsonFormat())) {
    // The folder may not exist yet on a first run, and saving needs it.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const {
    return settings_->fileName();
}

std::optional<QString> UserDefaults::text(const QString& key) const {
    const QVariant value = settings_->value(key);
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (isNumber(value)) {
        // Whole numbers are tried first, because passing a large one through a double could change
        // its last digits.
        if (const auto integer = exactInteger(value)) return QString::number(*integer);
        // The shortest form that reads back as the same double, so 6.5 gives "6.5" without
        // trailing digits.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

qint64 UserDefaults::integer(const QString& key, qint64 fallback) const {
    // A missing key yields an invalid variant, which is no number kind and so ends in the fallback
    // too.
    return exactInteger(settings_->value(key)).value_or(fallback);
}

QStringList UserDefaults::textList(const QString& key) const {
    const QVariant value = settings_->value(key);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return {};
    QStringList texts;
    for (const QVariant& item : value.toList()) {
        // One foreign item voids the whole list: ["a", 1] reads as empty, not as ["a"].
        if (item.typeId() != QMetaType::QString) return {};
        texts.append(item.toString());
    }
    return texts;
}

void UserDefaults::setText(const QString& key, const QString& value) {
    write(key, value);
}

void UserDefaults::setInteger(const QString& key, qint64 value) {
    write(key, value);
}

void UserDefaults::setTextList(const QString& key, const QStringList& value) {
    // Stored as a general list, the same kind that a JSON array has when it is read back.
    write(key, QVariantList(value.begin(), value.end()));
}

void UserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

void UserDefaults::write(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    // Flushed at once: a crash must not lose a folder the user just opened.
    settings_->sync();
    // Checked after the sync, because setting a value changes only memory. The caller is not told
    // of a failure; the log is the only sign of it.
    if (settings_->status() != QSettings::NoError) qCWarning(defaultsLog) << "could not save" << key;
}

}  // namespace qv
