#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// The record types and the names of records at the server: a type, ":" and a key. Note, note
// meta and setting names can be read back into their key; a shared folder's name carries the
// first 40 hexadecimal digits of the SHA-256 of its zone instead. A picture's path holds its
// note's title, so its name is a keyed hash of the path (64 hexadecimal digits) that only those
// who read the zone can make; devices that sealed nothing named it, as above, by the first 40
// digits of the path's plain SHA-256.
class SyncRecordName
{
public:
    SyncRecordName() = delete;

    static inline const QString noteType = QStringLiteral("Note");
    static inline const QString metaType = QStringLiteral("NoteMeta");
    static inline const QString settingType = QStringLiteral("Setting");
    static inline const QString attachmentType = QStringLiteral("Attachment");
    static inline const QString sharedFolderType = QStringLiteral("SharedFolder");
    static inline const QString shareType = QStringLiteral("Share");

    static QString note(const QUuid &id);
    static QString meta(const QUuid &id);
    static QString setting(const QString &key) { return settingType + u':' + key; }
    // The plain form, of a transport that seals nothing and of records sent before names were keyed.
    static QString attachment(const QString &path);
    static QString attachment(const QString &path, const QByteArray &nameKey);
    static bool isPlainAttachment(const QString &name);
    static QString sharedFolder(const QString &zone);

    struct Split
    {
        QString type;
        QString id;
        bool operator==(const Split &) const = default;
    };
    // At the first ":"; none for a name without one. The id may itself hold colons.
    static std::optional<Split> split(const QString &name);
};
