/*
 * Answers reads from two layers held in memory, the launch arguments and the values loaded from
 * the JSON file. The typed readers go through value(), and the typed setters end in setValue(),
 * which changes the stored layer, has persistLocked() write that whole layer out, and then emits
 * changed(). m_mutex is held only briefly around the values, while a second lock shared by all
 * objects orders saves and reloads.
 */
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtDebug>

#include "platform/FileIO.h"

namespace {
// JSON has no type for bytes, so setData() wraps them in an object with this key: the bytes of
// "Hi" become {"$base64": "SGk="}. object() refuses such an object and data() accepts it.
const QString kDataTag = QStringLiteral("$base64");

bool isNumberLike(const QJsonValue &v)
{
    return v.isDouble() || v.isBool();
}

double numberOf(const QJsonValue &v)
{
    return v.isBool() ? (v.toBool() ? 1.0 : 0.0) : v.toDouble();
}
} // namespace

QString Defaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Orlamere/settings.json";
}

Defaults &Defaults::standard()
{
    // Built on the first call and never deleted. The arguments are read only then: without a
    // QCoreApplication at that moment, the argument layer stays empty until setArguments() is
    // called.
    static Defaults *instance = [] {
        auto *d = new Defaults(standardPath());
        if (QCoreApplication::instance())
            d->setArguments(QCoreApplication::arguments().mid(1));
        return d;
    }();
    return *instance;
}

Defaults::Defaults(const QString &filePath, QObject *parent) : QObject(parent), m_path(filePath)
{
    load();
}

// Leaves m_path empty, which makes persistLocked() return before writing: changes live in memory
// and are still announced.
Defaults::Defaults(InMemory, QObject *parent) : QObject(parent) { }

Defaults::~Defaults() = default;

namespace {

// Orders the saves of the settings files. Only saves (and a reload, which changes the file) take it,
// never a read: a setting read on the main thread doesn't wait for another thread's save to reach
// the disk, which on a busy disk takes as long as its flush.
QMutex &saving()
{
    // Taken before m_mutex wherever both are needed; the opposite order in one place could
    // deadlock.
    static QMutex lock;
    return lock;
}

} // namespace

void Defaults::reload(const QString &filePath)
{
    QJsonObject before, after;
    {
        QMutexLocker saveLock(&saving());
        QMutexLocker lock(&m_mutex);
        before = m_values;
        m_path = filePath;
        // load() leaves m_values alone when the new path has no readable settings, so the old ones
        // must go first.
        m_values = QJsonObject();
        load();
        after = m_values;
    }
    // A key in both objects comes twice here. Going from {a:1, b:2} to {b:2, c:3} announces a and
    // c, as a missing key compares as undefined. Both locks are released by now, so a slot may
    // read or change settings.
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString &key : std::as_const(keys)) {
        if (before.value(key) != after.value(key))
            emit changed(key);
    }
}

void Defaults::load()
{
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    m_file = FileIO::identityOf(m_path);
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // An empty file or a JSON array at the top fails this test too and is set aside like broken
    // text.
    if (doc.isObject()) {
        m_values = doc.object();
        return;
    }
    // Keep what was there: set the unreadable file aside before anything writes a new one.
    const QString aside = m_path + ".damaged-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
    QFile::rename(m_path, aside);
    m_file.reset();
    qWarning().noquote() << "[Vell] settings file was unreadable and was moved to" << aside;
}

// Must be called without m_mutex held: it takes that lock itself, and a QMutex isn't recursive by
// default.
void Defaults::persistLocked()
{
    // Under the save lock, taken here; the values' lock is held only to copy them. Each save writes
    // the values as they are when its turn comes, so the last one on disk holds every change.
    QMutexLocker saveLock(&saving());
    QJsonObject values;
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        values = m_values;
        path = m_path;
    }
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto result = FileIO::writeData(QJsonDocument(values).toJson(QJsonDocument::Indented), path,
                                    FileIO::privatePermissions(), m_file);
    if (!result) {
        // The change stays in memory, so the next save that succeeds writes it as well.
        qWarning().noquote() << "Tobu:" << result.error();
        return;
    }
    // The write renames a new file into place, so the inode is no longer the one that was read.
    // With the old identity kept, the next save through a link at the path would be refused.
    m_file = FileIO::identityOf(path);
}

QJsonValue Defaults::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    auto arg = m_arguments.constFind(key);
    if (arg != m_arguments.constEnd())
        return *arg;
    auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? QJsonValue(QJsonValue::Undefined) : *it;
}

bool Defaults::contains(const QString &key) const
{
    return !value(key).isUndefined();
}

// Compares and changes only the stored layer: launched with "-size 12", setting size to 14 saves
// 14 while value() still answers 12. Storing an equal value causes neither a save nor a signal.
void Defaults::setValue(const QString &key, const QJsonValue &value)
{
    {
        QMutexLocker lock(&m_mutex);
        if (value.isNull() || value.isUndefined()) {
            if (!m_values.contains(key))
                return;
            m_values.remove(key);
        } else {
            auto it = m_values.constFind(key);
            if (it != m_values.constEnd() && *it == value)
                return;
            m_values.insert(key, value);
        }
    }
    persistLocked();
    emit changed(key);
}

void Defaults::remove(const QString &key)
{
    setValue(key, QJsonValue::Undefined);
}

bool Defaults::boolValue(const QString &key, bool fallback) const
{
    const QJsonValue v = value(key);
    return isNumberLike(v) ? numberOf(v) != 0.0 : fallback;
}

qint64 Defaults::integerValue(const QString &key, qint64 fallback) const
{
    const QJsonValue v = value(key);
    // The cast drops the fraction, so 2.9 gives 2; whole numbers are exact up to 2^53, as they
    // pass through a double.
    return isNumberLike(v) ? qint64(numberOf(v)) : fallback;
}

double Defaults::doubleValue(const QString &key, double fallback) const
{
    const QJsonValue v = value(key);
    return isNumberLike(v) ? numberOf(v) : fallback;
}

QString Defaults::stringValue(const QString &key, const QString &fallback) const
{
    const QJsonValue v = value(key);
    return v.isString() ? v.toString() : fallback;
}

std::optional<QString> Defaults::string(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<double> Defaults::number(const QString &key) const
{
    const QJsonValue v = value(key);
    return isNumberLike(v) ? std::optional<double>(numberOf(v)) : std::nullopt;
}

std::optional<bool> Defaults::boolean(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<QJsonArray> Defaults::array(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isArray() ? std::optional<QJsonArray>(v.toArray()) : std::nullopt;
}

std::optional<QStringList> Defaults::stringList(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        // One element of another kind rejects the whole list, while an empty array gives an empty
        // list.
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

std::optional<QJsonObject> Defaults::object(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject() || v.toObject().contains(kDataTag))
        return std::nullopt;
    return v.toObject();
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject())
        return std::nullopt;
    const QJsonValue encoded = v.toObject().value(kDataTag);
    if (!encoded.isString())
        return std::nullopt;
    return QByteArray::fromBase64(encoded.toString().toLatin1());
}

void Defaults::setData(const QString &key, const QByteArray &bytes)
{
    setValue(key, QJsonObject{{kDataTag, QString::fromLatin1(bytes.toBase64())}});
}

void Defaults::setArguments(const QStringList &arguments)
{
    QJsonObject parsed;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg.size() < 2 || !arg.startsWith('-') || arg.startsWith("--"))
            continue;
        const QString key = arg.mid(1);
        // A next word with a dash is a key of its own: "-a -b 3" gives a = true and b = 3.
        const bool hasValue = i + 1 < arguments.size() && !arguments[i + 1].startsWith('-');
        if (!hasValue) {
            parsed.insert(key, true);
            continue;
        }
        const QString raw = arguments[++i];
        if (raw == "YES")
            parsed.insert(key, true);
        else if (raw == "NO")
            parsed.insert(key, false);
        else {
            // The brackets let a bare value parse: 12 becomes [12] and yields a number. "1,2"
            // gives two elements and "dark" doesn't parse, so both stay text.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + raw.toUtf8() + "]");
            if (doc.isArray() && doc.array().size() == 1)
                parsed.insert(key, doc.array().first());
            else
                parsed.insert(key, raw);
        }
    }
    // Replaces the whole argument layer rather than adding to it, and emits no changed().
    QMutexLocker lock(&m_mutex);
    m_arguments = parsed;
}

QJsonObject Defaults::dictionary() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}
