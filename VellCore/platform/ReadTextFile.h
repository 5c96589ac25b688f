#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <optional>

// A text file's content and how its bytes were decoded, so that it can be written back the same
// way and the bytes nobody touched come back unchanged.
struct TextFile
{
    QString text;
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    bool byteOrderMark = false;
};

// Files larger than this are not notes: reading one whole would stall or exhaust memory.
inline constexpr qint64 maxTextFileBytes = qint64(64) * 1024 * 1024;

// The bytes of a regular file (after following links) of at most maxTextFileBytes; nothing for any
// other file or one that can't be read. Never blocks on a pipe or device. Safe on any thread.
std::optional<QByteArray> readRegularFile(const QString &path);

// The bytes of a regular file (after following links) of at most `maxBytes`, read as
// readRegularFile reads. A larger file isn't read at all: nothing comes back, `tooLarge` (when
// given) is set and its size is in `size`; the caller says so, once, in its own words.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, bool *tooLarge, qint64 *size = nullptr);

// Reads a whole text file: as UTF-16 when it has the evident shape of it (NULs in every other
// byte) without a byte-order mark, as UTF-8, else in the encoding its byte-order mark names, else
// as ISO Latin 1. Nothing when the file can't be read, isn't a regular file (after following links)
// or is larger than maxTextFileBytes; never blocks on a pipe or device. Safe on any thread.
std::optional<TextFile> readTextFileWithEncoding(const QString &path);
std::optional<QString> readTextFile(const QString &path);

// The bytes of an open regular file from its start, read again whole at every call; nothing when
// reading fails or it holds more than `maxBytes`. `expectedSize` only sizes the buffer.
std::optional<QByteArray> readOpenFile(int fd, qint64 expectedSize, qint64 maxBytes = maxTextFileBytes);
// The text of a note file's bytes, decoded as readTextFileWithEncoding decodes them.
TextFile decodeTextFile(const QByteArray &bytes);

// The bytes of `text` in the encoding `like` was read in. A text that encoding can't hold (Latin 1
// and a character beyond it) is written as UTF-8 rather than losing the character.
QByteArray encodeText(const QString &text, const TextFile &like);
