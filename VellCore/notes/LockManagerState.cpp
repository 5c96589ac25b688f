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
#include "platform/Workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <openssl/rand.h>

namespace {

const QString kOpen = QStringLiteral("“");
const QString kClose = QStringLiteral("”");

// The volatile pointer keeps the compiler from dropping these writes as useless, which it could do
// for bytes that aren't read again.
void wipe(QByteArray &bytes)
{
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

} // namespace

LockManager &LockManager::shared()
{
    // Made on first use and never deleted, so its destructor doesn't run while the program's other
    // static objects are torn down.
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
    // Leaving the application starts the countdown and coming back stops it, so a short absence
    // keeps the notes open.
    connect(&Platform::shared(), &Platform::didResignActive, this, &LockManager::scheduleRelock);
    connect(&Platform::shared(), &Platform::didBecomeActive, m_relockWork, &QTimer::stop);
    // Sleep, a locked session or the screen saver: the user is away, so forget at once.
    connect(watcher ? watcher : &SessionWatcher::shared(), &SessionWatcher::away, this, &LockManager::lockAll);
}

LockManager::~LockManager()
{
    forgetKey();
}

std::shared_ptr<KeyStore> LockManager::keys() const
{
    return m_keys ? m_keys : KeyStore::sharedStore();
}

namespace {
// A static inside a function exists from its first use on, so a writer can be installed whatever
// the order of static initialisation.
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
    // Chosen at each write, so a default writer installed after this manager was made is still
    // found.
    const TextWriter &writer = m_writer ? m_writer : defaultWriter();
    Q_ASSERT(writer);
    // The assertion is gone in release builds, so a missing writer has to be handled here too.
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

// Touches no member, so a worker thread can run it; what it finds reaches the manager through
// apply(). It looks for the synced key, then the local one, then the earlier product's synced and
// local ones. A new key is made only when all four lookups said there is none, and an unreachable
// keyring ends the search at once.
LockManager::KeyFetch LockManager::fetchKey(KeyStore &store, bool create)
{
    const QString what = QStringLiteral("read the key for locked notes");
    // A keyring that can't be asked may well hold the key: nothing is made in its place.
    const auto unreachable = [&](const KeyStore::Lookup &found) {
        return KeyFetch{Result<QByteArray>::failure(KeyStore::problem(found.answer, what)), std::nullopt, true};
    };
    const KeyStore::Lookup synced = store.lookup(keyService, keyAccount, true);
    if (synced.found())
        return {synced.data, true};
    if (synced.unknown())
        return unreachable(synced);
    const KeyStore::Lookup local = store.lookup(keyService, keyAccount, false);
    // Without a value for the sync state, apply() leaves the manager's flag as it was.
    if (local.found())
        return {local.data, std::nullopt};
    if (local.unknown())
        return unreachable(local);
    // The earlier product's key opens the notes it locked: copy it over, leave the original.
    for (const bool legacySynced : {true, false}) {
        const KeyStore::Lookup legacy = store.lookup(legacyKeyService, keyAccount, legacySynced);
        if (legacy.unknown())
            return unreachable(legacy);
        if (!legacy.found())
            continue;
        if (store.add(keyService, keyAccount, legacy.data, keyLabel, true))
            return {legacy.data, true};
        const bool storedLocally = store.add(keyService, keyAccount, legacy.data, keyLabel, false);
        // The key is returned even if neither copy could be stored, as the original is still
        // there. The sync state then follows the original: true for a synced one with no local
        // copy made, otherwise false.
        return {legacy.data, legacySynced && !storedLocally};
    }
    if (!create)
        return {Result<QByteArray>::failure(QStringLiteral("There is no key for locked notes on this computer.")),
                std::nullopt};

    QByteArray key(keyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), int(key.size())) != 1)
        return {Result<QByteArray>::failure(QStringLiteral("No new key for locked notes could be made.")),
                std::nullopt};
    if (store.add(keyService, keyAccount, key, keyLabel, true))
        return {key, true};
    // A key that can't be stored is not handed out: notes sealed with it could not be opened once
    // it is forgotten.
    if (!store.add(keyService, keyAccount, key, keyLabel, false)) {
        wipe(key);
        return {Result<QByteArray>::failure(
                    QStringLiteral("The key for locked notes couldn’t be stored: the keyring refused to save it.")),
                std::nullopt};
    }
    return {key, std::nullopt};
}

// A failed fetch changes nothing here: a key already cached and the sync flag stay as they are.
Result<QByteArray> LockManager::apply(const KeyFetch &fetched)
{
    if (!fetched.key)
        return fetched.key;
    if (fetched.syncs)
        setKeySyncs(*fetched.syncs);
    m_cachedKey = *fetched.key;
    return fetched.key;
}

// Fetches on the calling thread. Once apply() has cached the key, later calls return at once until
// forgetKey() runs.
Result<QByteArray> LockManager::keychainKey(bool create)
{
    if (m_cachedKey)
        return *m_cachedKey;
    return apply(fetchKey(*keys(), create));
}

void LockManager::withKey(bool create, std::function<void(const Result<QByteArray> &)> then)
{
    fetchLater(create, [then = std::move(then)](const KeyFetch &fetched) { then(fetched.key); });
}

// `then` can run before this returns, namely when the key is cached or no background fetch could
// be started. Callers must not count on it coming later. It isn't called if the manager is gone
// when the fetch ends.
void LockManager::fetchLater(bool create, std::function<void(const KeyFetch &)> then)
{
    if (m_cachedKey) {
        then({*m_cachedKey, std::nullopt});
        return;
    }
    // Raised before the worker starts, because each way through `deliver` with a living manager
    // lowers it once.
    ++m_fetching;
    QPointer<LockManager> self(this);
    auto deliver = [self, then = std::move(then)](KeyFetch fetched) {
        if (!self)
            return;
        --self->m_fetching;
        // A key that came meanwhile (another fetch) is the one kept.
        if (self->m_cachedKey)
            fetched = {*self->m_cachedKey, std::nullopt};
        else
            fetched.key = self->apply(fetched);
        then(fetched);
    };
    // Made and called on this thread; the worker only carries it.
    const auto held = std::make_shared<decltype(deliver)>(std::move(deliver));
    // The worker holds its own reference, so the store outlives a manager that is destroyed during
    // the fetch.
    const std::shared_ptr<KeyStore> store = keys();
    QCoreApplication *app = QCoreApplication::instance();
    // The result is posted to the application object, so a background fetch is started only when
    // this manager lives on the application's thread.
    const bool started = app && thread() == app->thread() && Workers::general().start([store, create, app, held] {
        KeyFetch fetched = fetchKey(*store, create);
        Workers::post(app, [held, fetched = std::move(fetched)]() mutable { (*held)(std::move(fetched)); });
    });
    // Goes through the same function as a real result, so that the count of running fetches drops
    // again.
    if (!started)
        (*held)({Result<QByteArray>::failure(QStringLiteral("The key for locked notes can\u2019t be read now.")),
                 std::nullopt});
}

void LockManager::openLater(const QString &locked, std::function<void(const Result<QString> &, bool unreachable)> then)
{
    // Decoded before the key is asked for, so a malformed note fails without touching the keyring.
    // That failure is never reported as the keyring's.
    const Result<QByteArray> sealed = box(locked);
    if (!sealed) {
        then(Failure{sealed.error()}, false);
        return;
    }
    fetchLater(false, [sealed = *sealed, then = std::move(then)](const KeyFetch &fetched) {
        then(fetched.key ? openBox(sealed, *fetched.key) : Result<QString>(Failure{fetched.key.error()}),
             fetched.unreachable);
    });
}

void LockManager::sealLater(const QString &plain, const QString &title,
                            std::function<void(const Result<QString> &)> then)
{
    // A missing key may be made here, since the first note to be locked needs one.
    withKey(true, [plain, title, then = std::move(then)](const Result<QByteArray> &key) {
        // With three arguments this is the static seal(), so the callback needs no manager.
        then(key ? seal(plain, title, *key) : Result<QString>(Failure{key.error()}));
    });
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
    // The box is checked first, as in openLater(), so a damaged note costs no keyring access.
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
    // `done` hears of each outcome, and everything but success arrives as false. The beep tells
    // the user that there was no way to ask.
    DeviceAuth::authenticate(reason, [done = std::move(done)](DeviceAuth::Outcome outcome) {
        if (outcome == DeviceAuth::Outcome::Unavailable)
            Platform::beep();
        done(outcome == DeviceAuth::Outcome::Succeeded);
    });
}

// `then` runs only after a success and only while this manager exists, so callers can capture
// `this` in it. On any other outcome it is dropped without a call.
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
    // A note that is already open is left alone; opening its box again would replace the held
    // text, edits included.
    if (!text || !isLocked(*text) || isUnlocked(note.id()))
        return;
    const QUuid id = note.id();
    // The text is captured before the prompt, so the box opened later is the one whose title the
    // user was shown.
    whenAuthenticated(QStringLiteral("unlock ") + kOpen + lockedTitle(*text) + kClose, [this, id, text = *text] {
        openLater(text, [this, id](const Result<QString> &plain, bool unreachable) {
            if (!plain) {
                // A keyring that can't be asked says so; anything else is a key that doesn't fit.
                Platform::alert(QStringLiteral("Couldn’t unlock this note"),
                                unreachable ? plain.error()
                                            : QStringLiteral("The key in your keyring doesn’t match this note. If it "
                                                             "was locked on another computer, that computer’s key "
                                                             "must be in your keyring here too."));
                return;
            }
            // The plain text goes into memory only; unlocking writes nothing to the note.
            m_unlocked.insert(id, *plain);
            emit unlockedChanged();
        });
    });
}

void LockManager::lock(const Note &note)
{
    const std::optional<QString> text = note.loadText(true);
    if (!text || isLocked(*text))
        return;
    const QUuid id = note.id();
    const QString title = note.title();
    // Title and text are copied here because the answer can come after the caller's note is gone.
    whenAuthenticated(QStringLiteral("lock ") + kOpen + title + kClose, [this, id, title, text = *text] {
        sealLater(text, title, [this, id, text](const Result<QString> &locked) {
            if (!locked) {
                Platform::alert(QStringLiteral("Couldn’t lock this note"), locked.error());
                return;
            }
            // Reached only after sealing worked, so a failure leaves the stored text as it was.
            // Locking passes false for touch, unlike save(), where the user has edited the text.
            write(id, *locked, false);
            // The note stays readable after being locked, until lockAll() forgets its text.
            m_unlocked.insert(id, text);
            emit unlockedChanged();
        });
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
                          const auto writePlain = [this, id](const QString &plain) {
                              if (m_unlocked.remove(id))
                                  emit unlockedChanged();
                              write(id, plain, false);
                          };
                          if (const auto held = m_unlocked.constFind(id); held != m_unlocked.constEnd()) {
                              writePlain(*held);
                              return;
                          }
                          // A note that isn't held needs the key. If its box can't be opened,
                          // nothing is written and the note stays locked.
                          openLater(text, [writePlain](const Result<QString> &opened, bool) {
                              if (!opened) {
                                  Platform::alert(QStringLiteral("Couldn’t remove the lock"), opened.error());
                                  return;
                              }
                              writePlain(*opened);
                          });
                      });
}

void LockManager::save(const QUuid &id, const QString &plain)
{
    const auto held = m_unlocked.find(id);
    // Text for a note that isn't unlocked is ignored, and an unchanged text causes no new seal and
    // no write.
    if (held == m_unlocked.end() || *held == plain)
        return;
    *held = plain;
    // The iterator isn't used from here on, since a slot may change the table of unlocked texts.
    emit unlockedChanged();
    // The lock line follows the text's own first lines, never a file name.
    const Note fresh(QUuid::createUuid(), plain, Clock::now());
    // Doesn't create a key: a note held here was opened or sealed with one that already exists. If
    // that key isn't cached, this waits for the keyring.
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
    // A seal that works clears the mark, so a later failure of the same note is told again.
    m_sealFailures.remove(id);
    write(id, *locked, true);
}

// Runs on the relock timeout and when the user is away. The signal is sent only if texts were
// held, but the key is forgotten in either case, as it can be cached with no note open.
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
    // Fractions count: 0.5 minutes gives 30 seconds. Without a setting it is 300 seconds, which is
    // five minutes.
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
    // With no text held there is nothing to time, so a key that is cached alone starts no
    // countdown.
    if (m_unlocked.isEmpty())
        return;
    // Five minutes become 300000 ms. A setting of 40000 minutes would be 2400000000 ms, more than
    // an int holds, and is cut to 2147483647. A negative setting counts as zero and relocks as
    // soon as the event loop runs.
    const double ms = relockAfter() * 1000;
    // A timer can't wait longer than INT_MAX ms (about 24 days); past that, wait that long.
    m_relockWork->start(int(std::clamp(ms, 0.0, double(std::numeric_limits<int>::max()))));
}
