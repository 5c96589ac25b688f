/*
 * Keeps a fixed list of preferences in Defaults equal to rows of the store's setting table, in
 * both directions. The constructor notes the current values in m_known, seeds missing rows once,
 * then watches the table and after that Defaults. From then on pushLocal carries changes out and
 * applyRemote carries them in; both compare with m_known and update it, which keeps a value from
 * circling. The static functions for single rows and prefixes work on the same table without
 * m_known.
 */
#include "sync/SettingsSync.h"

#include <QLocale>

#include "platform/Defaults.h"
#include "sync/LocalStore.h"

const QStringList &SettingsSync::syncedKeys()
{
    static const QStringList keys = {
        QStringLiteral("theme"),         QStringLiteral("autoLightTheme"),  QStringLiteral("autoDarkTheme"),
        QStringLiteral("editorFont"),    QStringLiteral("lineHeight"),      QStringLiteral("hideMarkup"),
        QStringLiteral("spellcheck"),    QStringLiteral("completionSound"), QStringLiteral("showWordCount"),
        QStringLiteral("showFileNames"), QStringLiteral("linkStyle"),       QStringLiteral("sortOrder"),
        QStringLiteral("alarmSound"),
    };
    return keys;
}

std::optional<QString> SettingsSync::encode(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return QStringLiteral("s:") + value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("b:1") : QStringLiteral("b:0");
    case QJsonValue::Double:
        // Texts are compared, not numbers, so a number needs one fixed spelling: the shortest that
        // reads back the same, such as "n:1.5".
        return QStringLiteral("n:") + QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: return std::nullopt;
    }
}

// Undoes encode. After "b:" only "1" means true and any other rest means false; "s:" alone is an
// empty text; an unknown prefix gives none.
std::optional<QJsonValue> SettingsSync::decode(const QString &text)
{
    if (text.size() < 2)
        return std::nullopt;
    const QString rest = text.mid(2);
    if (text.startsWith(QLatin1String("s:")))
        return QJsonValue(rest);
    if (text.startsWith(QLatin1String("b:")))
        return QJsonValue(rest == QLatin1String("1"));
    if (text.startsWith(QLatin1String("n:"))) {
        // The C locale's reading, without the blanks Qt would allow around the number.
        if (rest.isEmpty() || rest.front().isSpace() || rest.back().isSpace())
            return std::nullopt;
        bool ok = false;
        const double number = QLocale::c().toDouble(rest, &ok);
        if (!ok)
            return std::nullopt;
        return QJsonValue(number);
    }
    return std::nullopt;
}

// The order matters: seedIfNeeded takes its values from m_known, and the watch's deliveries are
// compared with it, so it is filled first.
SettingsSync::SettingsSync(std::shared_ptr<LocalStore> store, Defaults &defaults, const QDateTime &now)
    : m_store(std::move(store))
    , m_defaults(defaults)
{
    for (const QString &key : syncedKeys()) {
        if (const auto text = encode(m_defaults.value(key)))
            m_known.insert(key, *text);
    }
    seedIfNeeded(now);
    // The watch's reader holds the store weakly, so the watch doesn't keep alive the store it
    // belongs to.
    const std::weak_ptr<LocalStore> weak = m_store;
    m_observation = ValueWatch<QList<StoredSetting>>::start(
        *m_store, {QStringLiteral("setting")},
        [weak]() -> Result<QList<StoredSetting>> {
            if (const auto s = weak.lock())
                return s->settingRows(syncedKeys());
            return Failure{QStringLiteral("closed")};
        },
        [this](const QList<StoredSetting> &rows) { applyRemote(rows); });
    m_defaultsObserver = QObject::connect(&m_defaults, &Defaults::changed, &m_defaults, [this] { pushLocal(); });
}

SettingsSync::~SettingsSync()
{
    // The connection's context is m_defaults, not this object, so without this the lambda would be
    // called with a `this` that is gone.
    QObject::disconnect(m_defaultsObserver);
}

// Runs until the flag is set in Defaults, then never again for these settings.
void SettingsSync::seedIfNeeded(const QDateTime &now)
{
    if (m_defaults.boolValue(seededKey))
        return;
    for (const QString &key : syncedKeys()) {
        const auto known = m_known.constFind(key);
        if (known == m_known.cend())
            continue;
        const auto row = m_store->setting(key);
        // A row that is already there wins over the local value: it isn't overwritten, and the
        // watch brings it into Defaults.
        if (row && row.value())
            continue;
        (void)m_store->setSetting(key, *known, now);
    }
    m_defaults.setBool(seededKey, true);
}

// The signal is handled without regard to which setting changed, so the whole list is gone through
// and only values that differ from m_known are written.
void SettingsSync::pushLocal()
{
    // setValue in applyRemote can raise the changed signal in the middle of its loop; those values
    // came from the rows and mustn't go back.
    if (m_applying)
        return;
    for (const QString &key : syncedKeys()) {
        const auto text = encode(m_defaults.value(key));
        if (!text) {
            // A setting without a value is only forgotten and its row stays. Setting it again
            // later counts as a change, even to the same value.
            m_known.remove(key);
            continue;
        }
        if (m_known.value(key) == *text && m_known.contains(key))
            continue;
        m_known.insert(key, *text);
        (void)m_store->setSetting(key, *text, QDateTime::currentDateTimeUtc());
    }
}

void SettingsSync::applyRemote(const QList<StoredSetting> &rows)
{
    m_applying = true;
    for (const StoredSetting &row : rows) {
        if (m_known.contains(row.key) && m_known.value(row.key) == row.value)
            continue;
        const auto value = decode(row.value);
        // A text that can't be read leaves both the local value and m_known as they were.
        if (!value)
            continue;
        // Remembered as the row spells it, so the next pushLocal finds nothing to send, provided
        // encode gives the same spelling.
        m_known.insert(row.key, row.value);
        m_defaults.setValue(row.key, *value);
    }
    m_applying = false;
}

bool SettingsSync::write(LocalStore &store, const QString &key, const QString &text, const QDateTime &at)
{
    return bool(store.setSetting(key, text, at));
}

Result<std::optional<QString>> SettingsSync::read(LocalStore &store, const QString &key)
{
    return store.setting(key);
}

TableWatch SettingsSync::watch(const std::shared_ptr<LocalStore> &store, const QString &key,
                               std::function<void(const std::optional<QString> &)> deliver)
{
    const std::weak_ptr<LocalStore> weak = store;
    return ValueWatch<std::optional<QString>>::start(
        *store, {QStringLiteral("setting")},
        [weak, key]() -> Result<std::optional<QString>> {
            if (const auto s = weak.lock())
                return s->setting(key);
            return Failure{QStringLiteral("closed")};
        },
        std::move(deliver));
}

TableWatch SettingsSync::watchPrefixed(const std::shared_ptr<LocalStore> &store, const QString &prefix,
                                       std::function<void(const QList<StoredSetting> &)> deliver)
{
    const std::weak_ptr<LocalStore> weak = store;
    // Uses the bare table watch instead of ValueWatch, so deliveries aren't compared with the last
    // one. A closed store or a failed read delivers nothing.
    return store->watchTables({QStringLiteral("setting")}, [weak, prefix, deliver = std::move(deliver)] {
        const std::shared_ptr<LocalStore> s = weak.lock();
        if (!s)
            return;
        // No exact keys are given, only the prefix.
        if (const auto rows = s->settingRows({}, {prefix}))
            deliver(rows.value());
    });
}
