#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include "platform/Result.h"

// The fingerprint of one version of a text: its UTF-8 length and the 64-bit FNV-1a hash of those
// bytes. Cheap enough to compute on every edit, so a note derives its fields again only when a new
// text's stamp differs.
struct ContentStamp
{
    static constexpr quint64 offsetBasis = 0xcbf29ce484222325ULL;
    static constexpr quint64 prime = 0x100000001b3ULL;

    qint64 length = 0;
    qint64 hash = qint64(offsetBasis); // the stamp of the empty text

    ContentStamp() = default;
    ContentStamp(qint64 length, qint64 hash) : length(length), hash(hash) { }
    explicit ContentStamp(QStringView text);
    explicit ContentStamp(const QString &text) : ContentStamp(QStringView(text)) { }

    static ContentStamp ofUtf8(const char *bytes, qsizetype size);
    // The UTF-8 byte count of a text without converting it.
    static qint64 utf8Length(QStringView text);

    friend bool operator==(const ContentStamp &a, const ContentStamp &b)
    {
        return a.length == b.length && a.hash == b.hash;
    }
    friend bool operator!=(const ContentStamp &a, const ContentStamp &b) { return !(a == b); }

    // {"length": …, "hash": …}, both written as signed 64-bit integers.
    QJsonObject toJson() const;
    static Result<ContentStamp> fromJson(const QJsonObject &object);
};

size_t qHash(const ContentStamp &stamp, size_t seed = 0) noexcept;
