// The stateful side of the lock manager: key, authentication, unlocked texts and relocking.
#include "notes/LockManager.h"

#include <QtDebug>

#include "notes/Note.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/DeviceAuth.h"
#include "platform/KeyStore.h"
#include "platform/Platform.h"
#include "platform/SessionWatcher.h"

#include <QPointer>
#include <QTimer>
#include <openssl/rand.h>

namespace {

const QString kOpen = QStringLiteral("“");
const QString kClose = QStringLiteral("”");

void wipe(QByteArray &bytes)
{
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

} // namespace

LockManager &LockManager::shared()
{
    static auto *instance = new LockManager();
    return *instance;
}

LockManager::LockManager(std::shared_ptr<KeyStore> keys, TextWriter writer, SessionWatcher *watcher, QObject *parent)
    : QObject(parent)
    , m_keys(std::move(keys))
    , m_writer(std::move(writer))
    , m_relockWork(new QTimer(this))
{
    m_relockWork->setSingleShot(true);
    connect(m_relockWork, &QTimer::timeout, this, &LockManager::lockAll);
    connect(&Platform::shared(), &Platform::didResignActive, this, &LockManager::scheduleRelock);
    connect(&Platform::shared(), &Platform::didBecomeActive, m_relockWork, &QTimer::stop);
    // Sleep, a locked session or the screen saver: the user is away, so forget at once.
    connect(watcher ? watcher : &SessionWatcher::shared(), &SessionWatcher::away, this, &LockManager::lockAll);
}

LockManager::~LockManager()
{
    forgetKey();
}

KeyStore &LockManager::keys() const
{
    return m_keys ? *m_keys : KeyStore::shared();
}

namespace {
LockManager::TextWriter &defaultWriter()
{
    static LockManager::TextWriter writer;
    return writer;
}
} // namespace

void LockManager::setDefaultWriter(TextWriter writer)
{
    defaultWriter() = std::move(writer);
}

void LockManager::write(const QUuid &id, const QString &text, bool touch)
{
    const TextWriter &writer = m_writer ? m_writer : defaultWriter();
    Q_ASSERT(writer);
    if (writer)
        writer(id, text, touch);
    else
        qWarning("Tobu: no note store to write a locked note to");
}

void LockManager::setKeySyncs(bool value)
{
    if (m_keySyncsWithICloud == value)
        return;
    m_keySyncsWithICloud = value;
    emit keySyncsWithICloudChanged();
}

void LockManager::forgetKey()
{
    if (m_cachedKey)
        wipe(*m_cachedKey);
    m_cachedKey.reset();
}

Result<QByteArray> LockManager::keychainKey(bool create)
{
    if (m_cachedKey)
        return *m_cachedKey;
    KeyStore &store = keys();
    if (auto data = store.read(keyService, keyAccount, true)) {
        setKeySyncs(true);
        m_cachedKey = *data;
        return *data;
    }
    if (auto data = store.read(keyService, keyAccount, false)) {
        m_cachedKey = *data;
        return *data;
    }
    // The earlier product's key opens the notes it locked: copy it over, leave the original.
    for (const bool legacySynced : {true, false}) {
        const auto data = store.read(legacyKeyService, keyAccount, legacySynced);
        if (!data)
            continue;
        if (store.add(keyService, keyAccount, *data, keyLabel, true)) {
            setKeySyncs(true);
        } else {
            const bool storedLocally = store.add(keyService, keyAccount, *data, keyLabel, false);
            setKeySyncs(legacySynced && !storedLocally);
        }
        m_cachedKey = *data;
        return *data;
    }
    if (!create)
        return Result<QByteArray>::failure(QStringLiteral("There is no key for locked notes on this computer."));

    QByteArray key(keyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())) != 1)
        return Result<QByteArray>::failure(QStringLiteral("No new key for locked notes could be made."));
    if (store.add(keyService, keyAccount, key, keyLabel, true)) {
        setKeySyncs(true);
    } else if (!store.add(keyService, keyAccount, key, keyLabel, false)) {
        wipe(key);
        return Result<QByteArray>::failure(
            QStringLiteral("The key for locked notes couldn’t be stored: the keyring refused to save it."));
    }
    m_cachedKey = key;
    return key;
}

Result<QString> LockManager::seal(const QString &plain, const QString &title)
{
    const Result<QByteArray> key = keychainKey(true);
    if (!key)
        return Failure{key.error()};
    return seal(plain, title, *key);
}

Result<QString> LockManager::open(QStringView locked)
{
    const Result<QByteArray> sealed = box(locked);
    if (!sealed)
        return Failure{sealed.error()};
    const Result<QByteArray> key = keychainKey(false);
    if (!key)
        return Failure{key.error()};
    return openBox(*sealed, *key);
}

void LockManager::authenticate(const QString &reason, std::function<void(bool)> done)
{
    DeviceAuth::authenticate(reason, [done = std::move(done)](DeviceAuth::Outcome outcome) {
        if (outcome == DeviceAuth::Outcome::Unavailable)
            Platform::beep();
        done(outcome == DeviceAuth::Outcome::Succeeded);
    });
}

void LockManager::whenAuthenticated(const QString &reason, std::function<void()> then)
{
    QPointer<LockManager> self(this);
    DeviceAuth::authenticate(reason, [self, then = std::move(then)](DeviceAuth::Outcome outcome) {
        if (outcome == DeviceAuth::Outcome::Unavailable)
            Platform::beep();
        if (outcome == DeviceAuth::Outcome::Succeeded && self)
            then();
    });
}

void LockManager::unlock(const Note &note)
{
    const std::optional<QString> text = note.loadText(true);
    if (!text || !isLocked(*text) || isUnlocked(note.id()))
        return;
    const QUuid id = note.id();
    whenAuthenticated(QStringLiteral("unlock ") + kOpen + lockedTitle(*text) + kClose, [this, id, text = *text] {
        const Result<QString> plain = open(text);
        if (!plain) {
            Platform::alert(QStringLiteral("Couldn’t unlock this note"),
                            QStringLiteral("The key in your keyring doesn’t match this note. If it was locked on "
                                           "another computer, that computer’s key must be in your keyring here too."));
            return;
        }
        m_unlocked.insert(id, *plain);
        emit unlockedChanged();
    });
}

void LockManager::lock(const Note &note)
{
    const std::optional<QString> text = note.loadText(true);
    if (!text || isLocked(*text))
        return;
    const QUuid id = note.id();
    const QString title = note.title();
    whenAuthenticated(QStringLiteral("lock ") + kOpen + title + kClose, [this, id, title, text = *text] {
        const Result<QString> locked = seal(text, title);
        if (!locked) {
            Platform::alert(QStringLiteral("Couldn’t lock this note"), locked.error());
            return;
        }
        write(id, *locked, false);
        m_unlocked.insert(id, text);
        emit unlockedChanged();
    });
}

void LockManager::removeLock(const Note &note)
{
    const std::optional<QString> text = note.loadText(true);
    if (!text || !isLocked(*text))
        return;
    const QUuid id = note.id();
    whenAuthenticated(QStringLiteral("remove the lock from ") + kOpen + lockedTitle(*text) + kClose,
                      [this, id, text = *text] {
                          QString plain;
                          if (const auto held = m_unlocked.constFind(id); held != m_unlocked.constEnd()) {
                              plain = *held;
                          } else {
                              const Result<QString> opened = open(text);
                              if (!opened) {
                                  Platform::alert(QStringLiteral("Couldn’t remove the lock"), opened.error());
                                  return;
                              }
                              plain = *opened;
                          }
                          if (m_unlocked.remove(id))
                              emit unlockedChanged();
                          write(id, plain, false);
                      });
}

void LockManager::save(const QUuid &id, const QString &plain)
{
    const auto held = m_unlocked.find(id);
    if (held == m_unlocked.end() || *held == plain)
        return;
    *held = plain;
    emit unlockedChanged();
    // The lock line follows the text's own first lines, never a file name.
    const Note fresh(QUuid::createUuid(), plain, Clock::now());
    const Result<QByteArray> key = keychainKey(false);
    const Result<QString> locked = key ? seal(plain, fresh.title(), *key) : Result<QString>(Failure{key.error()});
    if (!locked) {
        // The plain text stays held and nothing is written; the user hears of it once per note.
        if (!m_sealFailures.contains(id)) {
            m_sealFailures.insert(id);
            qWarning().noquote() << QStringLiteral("Tobu: couldn't seal a locked note: ") + locked.error();
            Platform::alert(QStringLiteral("Couldn’t save this locked note"), locked.error());
        }
        return;
    }
    m_sealFailures.remove(id);
    write(id, *locked, true);
}

void LockManager::lockAll()
{
    m_relockWork->stop();
    if (!m_unlocked.isEmpty()) {
        m_unlocked.clear();
        emit unlockedChanged();
    }
    forgetKey();
}

double LockManager::relockAfter() const
{
    if (const std::optional<double> minutes = Defaults::standard().number(QStringLiteral("relockMinutes")))
        return *minutes * 60;
    return 300;
}

bool LockManager::relockPending() const
{
    return m_relockWork->isActive();
}

void LockManager::scheduleRelock()
{
    if (m_unlocked.isEmpty())
        return;
    const double ms = relockAfter() * 1000;
    // A timer can't wait longer than INT_MAX ms (about 24 days); past that, wait that long.
    m_relockWork->start(int(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max()))));
}
