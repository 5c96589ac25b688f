#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "platform/Result.h"

// Locked notes. A locked note's text is two lines: the lock symbol and a visible title, then the
// marker and the note's own text sealed with AES-256-GCM in Base64. Everything here is stateless
// and safe on any thread: recognising the form and reading its title need no key, and sealing and
// opening take the key explicitly. Keeping the key and unlocking notes builds on top of this.
class LockManager
{
public:
    // The marker that introduces the sealed box. The earlier product's marker is read, never written.
    static QString marker() { return QStringLiteral("vell-locked:v1:"); }
    static QString legacyMarker() { return QStringLiteral("brask-locked:v1:"); }
    static constexpr qsizetype keyLength = 32;

    // Whether the text is in the locked form: it starts with the bare lock symbol and holds a marker.
    static bool isLocked(QStringView text);
    // The title shown for a locked text; "Locked Note" when its lock line holds none.
    static QString lockedTitle(QStringView text);

    // The locked form of a plain text under a 256-bit key, with a fresh random nonce.
    static Result<QString> seal(const QString &plain, const QString &title, const QByteArray &key);
    // The plain text of a locked form; fails when the box is malformed or the key doesn't match.
    static Result<QString> open(QStringView locked, const QByteArray &key);
};
