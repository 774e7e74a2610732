// The window's benchmarks' backups, written by a program of their own
// (qv_bench_backups, window_backups_main.cpp): these benchmarks reach the
// core only through libmessage_core.so, as the application does, so they
// link none of the fixture builders.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// Runs the writer to its end and gives what it printed; throws when it fails.
inline QStringList runBackupWriter(const QStringList& arguments) {
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(QV_BENCH_BACKUPS), arguments);
    if (!writer.waitForFinished(-1) || writer.exitStatus() != QProcess::NormalExit || writer.exitCode() != 0)
        throw std::runtime_error("qv_bench_backups " + arguments.join(u' ').toStdString() + " failed");
    return QString::fromUtf8(writer.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

inline QString pathArgument(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// One chat with Ann Archer (+15550001), her messages and the owner's
// alternating a minute apart, and her contact card. Message i reads
// "message i"; with `WrappingTexts`, every seventh goes on with a line that
// wraps. Encrypted with `password` when given.
enum class ChatTexts { Plain, WrappingTexts };
inline void writeChatBackup(const std::filesystem::path& dir, int messages, ChatTexts texts,
                            const std::optional<std::string>& password = std::nullopt) {
    QStringList arguments{QStringLiteral("chat"), pathArgument(dir), QString::number(messages),
                          texts == ChatTexts::Plain ? QStringLiteral("plain") : QStringLiteral("wrapping")};
    if (password) arguments << QString::fromStdString(*password);
    runBackupWriter(arguments);
}

// The fixtures' synthetic large conversation (70% short texts, long texts,
// events, pictures, reactions and replies).
struct LargeConversation {
    std::filesystem::path backup;
    std::int64_t chat = 0;
};
inline LargeConversation writeLargeConversation(const std::filesystem::path& dir, std::size_t messages,
                                                std::size_t pictures) {
    const QStringList printed = runBackupWriter(
        {QStringLiteral("large"), pathArgument(dir), QString::number(messages), QString::number(pictures)});
    if (printed.size() != 2) throw std::runtime_error("qv_bench_backups large printed no chat and backup");
    return {printed[1].toStdString(), printed[0].toLongLong()};
}

// In `root`/backup: a conversation of 20 short messages and then one of
// `length` characters, a forwarded log (`lines`) or one paragraph.
inline void writeLongMessageBackup(const std::filesystem::path& root, std::size_t length, bool lines) {
    runBackupWriter({QStringLiteral("long"), pathArgument(root), QString::number(length),
                     lines ? QStringLiteral("lines") : QStringLiteral("paragraph")});
}
