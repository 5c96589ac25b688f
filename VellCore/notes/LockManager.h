#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Result.h"

class KeyStore;
class Note;
class QTimer;
class SessionWatcher;

// Locked notes. A locked note's text is two lines: the lock symbol and a visible title, then the
// marker and the note's own text sealed with AES-256-GCM in Base64. Everything here is stateless
// and safe on any thread: recognising the form and reading its title need no key, and sealing and
// opening take the key explicitly.
//
// The shared instance (main thread) keeps the key in the key store, asks the user to authenticate
// before a note is locked, unlocked or has its lock removed, holds the plain texts of unlocked
// notes in memory only, writes locked texts through the note store, and forgets texts and key when
// the application has been inactive for a while, the session locks or the machine sleeps.
class LockManager : public QObject
{
    Q_OBJECT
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

    // ---- The shared instance ----
    static inline const QString keyService = QStringLiteral("fm.dral.orlamere.lock");
    static inline const QString legacyKeyService = QStringLiteral("app.brask.notes.lock");
    static inline const QString keyAccount = QStringLiteral("note-encryption-key");
    static inline const QString keyLabel = QStringLiteral("Tobu locked notes");

    // Writes a note's text: the note store's updateText(id, text, touch).
    using TextWriter = std::function<void(const QUuid &id, const QString &text, bool touch)>;

    static LockManager &shared();
    // Where instances without a writer of their own send texts; the note store installs itself here
    // when it is created, since it sits above this layer.
    static void setDefaultWriter(TextWriter writer);
    // An instance of its own (tests): null arguments fall back to the shared key store, the
    // default writer and the session watcher.
    explicit LockManager(std::shared_ptr<KeyStore> keys = {}, TextWriter writer = {}, SessionWatcher *watcher = nullptr,
                         QObject *parent = nullptr);
    ~LockManager() override;

    const QHash<QUuid, QString> &unlocked() const { return m_unlocked; }
    bool keySyncsWithICloud() const { return m_keySyncsWithICloud; }
    bool isUnlocked(const QUuid &id) const { return m_unlocked.contains(id); }
    // Seconds an unlocked note stays readable once the application is inactive ("relockMinutes").
    double relockAfter() const;
    bool relockPending() const;

    void unlock(const Note &note);
    void lock(const Note &note);
    void removeLock(const Note &note);
    // Re-seals the edited text of an unlocked note and writes it.
    void save(const QUuid &id, const QString &plain);
    // Forgets every plain text and the key, and cancels a pending relock.
    void lockAll();
    // Calls `done` with whether the user proved to be the computer's user.
    void authenticate(const QString &reason, std::function<void(bool)> done);

    // The key: cached, else read from the key store (the earlier product's key is copied over),
    // else — only when `create` — a new one is made and stored. Opening never creates a key: a
    // new key could never open notes locked elsewhere, and would make this computer's later
    // locks unreadable there; nor does a keyring that can't be asked, which may hold the key.
    // This waits for the keyring: off the main thread, or in tests with a key store in memory.
    Result<QByteArray> keychainKey(bool create);
    // The same for the main thread, which never waits for the keyring: `then` runs here once the
    // key was fetched in the background (not when this manager is gone).
    void withKey(bool create, std::function<void(const Result<QByteArray> &)> then);
    // A key is being fetched for withKey().
    bool isFetchingKey() const { return m_fetching > 0; }
    // Sealing and opening with the manager's key. Sealing may create the key; opening fetches it
    // only after the box decoded.
    Result<QString> seal(const QString &plain, const QString &title);
    Result<QString> open(QStringView locked);
    void scheduleRelock();

signals:
    void unlockedChanged();
    void keySyncsWithICloudChanged();

private:
    // The sealed box of a locked text, decoded but not opened.
    static Result<QByteArray> box(QStringView locked);
    static Result<QString> openBox(const QByteArray &box, const QByteArray &key);

    // What fetching the key found, anywhere; applied to this manager on its own thread.
    struct KeyFetch
    {
        Result<QByteArray> key;
        std::optional<bool> syncs;
        bool unreachable = false; // the keyring couldn't be asked; the failure says so
    };
    static KeyFetch fetchKey(KeyStore &store, bool create);
    Result<QByteArray> apply(const KeyFetch &fetched);
    void fetchLater(bool create, std::function<void(const KeyFetch &)> then);
    // `then` learns whether a failure is the keyring's, which its sentence then names.
    void openLater(const QString &locked, std::function<void(const Result<QString> &, bool unreachable)> then);
    void sealLater(const QString &plain, const QString &title, std::function<void(const Result<QString> &)> then);

    std::shared_ptr<KeyStore> keys() const;
    void write(const QUuid &id, const QString &text, bool touch);
    void whenAuthenticated(const QString &reason, std::function<void()> then);
    void setKeySyncs(bool value);
    void forgetKey();

    std::shared_ptr<KeyStore> m_keys;
    TextWriter m_writer;
    QHash<QUuid, QString> m_unlocked;
    bool m_keySyncsWithICloud = false;
    std::optional<QByteArray> m_cachedKey;
    QTimer *m_relockWork = nullptr;
    QSet<QUuid> m_sealFailures; // told once, until the note seals again
    int m_fetching = 0; // withKey() calls under way
};
