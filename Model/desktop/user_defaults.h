// The user's defaults: a few typed values under fixed keys, kept in one JSON file
// ("defaults.json" in the program's folder of the user's configuration folder).
// JSON keeps each value's kind, so a number stored as text and a list stored as
// a single text read back as what they are, not as look-alikes.
//
// Every write is flushed to disk at once. Main thread only.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qv {

class UserDefaults {
public:
    // The defaults file of this user.
    static QString standardPath();
    // The defaults of this process, in the standard file.
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const;

    // A text; a stored number reads as its decimal text; anything else, or
    // nothing, is absent.
    std::optional<QString> text(const QString& key) const;
    // A number that converts exactly to a signed 64-bit integer; anything else
    // (nothing, a text, a fraction) gives `fallback`.
    qint64 integer(const QString& key, qint64 fallback) const;
    // A list of texts; nothing, another kind, or a list holding anything but
    // texts reads as the empty list.
    QStringList textList(const QString& key) const;

    void setText(const QString& key, const QString& value);
    void setInteger(const QString& key, qint64 value);
    void setTextList(const QString& key, const QStringList& value);
    void remove(const QString& key);

private:
    void write(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

}  // namespace qv
