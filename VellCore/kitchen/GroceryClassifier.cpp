/*
 * Looks an item up in two in-memory maps keyed by its folded text, then in the keyword table, and
 * only then puts a question to the language model, whose answer goes into the model map for later
 * lookups. Lookups also attach the classifier to the current synced store, whose copy of the maps
 * is merged into the local one. A new choice, model answer or merge takes the same path: the map
 * is updated, changed() is emitted, and save() writes one JSON text to the file and then to the
 * synced setting. m_lastSynced remembers the text last exchanged with the store, which keeps a
 * write from echoing back.
 */
#include "kitchen/GroceryClassifier.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

#include "kitchen/KitchenText.h"
#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/CorePerf.h"
#include "platform/FileIO.h"
#include "platform/LanguageModel.h"
#include "sync/SettingsSync.h"

namespace {

QJsonObject mapObject(const GroceryClassifier::Map &map)
{
    QJsonObject o;
    for (auto i = map.cbegin(); i != map.cend(); ++i)
        o.insert(i.key(), Grocery::rawValue(i.value()));
    return o;
}

// One value that isn't a string or a known aisle rejects the whole map, so a caller can't get part
// of one. An empty object is valid; a missing key arrives as an undefined value and gives nullopt.
std::optional<GroceryClassifier::Map> readMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    GroceryClassifier::Map map;
    const QJsonObject o = value.toObject();
    for (auto i = o.begin(); i != o.end(); ++i) {
        const std::optional<GroceryCategory> c
            = i.value().isString() ? Grocery::fromRaw(i.value().toString()) : std::nullopt;
        if (!c)
            return std::nullopt;
        map.insert(i.key(), *c);
    }
    return map;
}

} // namespace

// QJsonObject keeps its keys sorted, so equal maps give the same text whatever their hash order.
// save() relies on this when it compares texts.
QByteArray GroceryClassifier::Saved::toJson() const
{
    return QJsonDocument(QJsonObject{{"model", mapObject(model)}, {"user", mapObject(user)}})
        .toJson(QJsonDocument::Compact);
}

std::optional<GroceryClassifier::Saved> GroceryClassifier::Saved::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const auto model = readMap(doc.object().value("model"));
    const auto user = readMap(doc.object().value("user"));
    if (!model || !user)
        return std::nullopt;
    return Saved{*model, *user};
}

GroceryClassifier &GroceryClassifier::shared()
{
    // Allocated once and never deleted, so no destructor runs at program exit.
    static GroceryClassifier *classifier = new GroceryClassifier(QDir(AppSupport::directory()).filePath(fileName));
    return *classifier;
}

GroceryClassifier::GroceryClassifier(const QString &path, QObject *parent) : QObject(parent)
{
    if (CorePerf::log())
        CorePerf::log()(QStringLiteral("  grocery classifier init"));
    reload(path);
}

void GroceryClassifier::reload(const QString &path)
{
    m_path = path;
    m_saved = Saved();
    m_pending.clear();
    m_lastSynced.reset();
    // With no entries here, keys loaded below rank as 0, older than anything written later.
    m_written.clear();
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        if (const std::optional<Saved> read = Saved::fromJson(file.readAll()))
            m_saved = *read;
    // A file written before the maps were bounded is brought within them at its next save.
    emit changed();
}

QString GroceryClassifier::key(const QString &text)
{
    return KitchenText::fold(text);
}

QString GroceryClassifier::instructions()
{
    // Built from allCases(), the same list ask() searches the reply for, so the aisles offered and
    // the aisles recognised stay in step.
    QStringList raws;
    for (GroceryCategory c : Grocery::allCases())
        raws.append(Grocery::rawValue(c));
    return QStringLiteral("You sort shopping list items into supermarket sections. Answer with exactly one of: ")
        + raws.join(QStringLiteral(", "))
        + QStringLiteral(".\nproduce = fruit, vegetables, fresh herbs; meat = meat and fish; dairy = milk, cheese, "
                         "eggs;\npantry = dry and canned goods; spices = spices, sauces, condiments; personal = "
                         "toiletries, medicine.\nItems may be in English, Spanish or German.");
}

bool GroceryClassifier::modelIsAvailable()
{
    return LanguageModel::shared().isAvailable();
}

bool GroceryClassifier::usesOnDeviceModel() const
{
    return modelIsAvailable();
}

GroceryCategory GroceryClassifier::category(const QString &item)
{
    // Comes first so that choices waiting in a newly named store are merged before the maps are
    // searched.
    observe();
    const QString k = key(item);
    if (const auto i = m_saved.user.constFind(k); i != m_saved.user.cend())
        return *i;
    if (const auto i = m_saved.model.constFind(k); i != m_saved.model.cend())
        return *i;
    // A guess isn't stored, so it is worked out again at each lookup and a later choice by the
    // user overrides it.
    if (const std::optional<GroceryCategory> guessed = Grocery::guess(item))
        return *guessed;
    ask(item);
    return GroceryCategory::other;
}

void GroceryClassifier::set(GroceryCategory category, const QString &item)
{
    remember(m_saved.user, key(item), category);
    emit changed();
    save();
}

void GroceryClassifier::remember(Map &map, const QString &key, GroceryCategory category)
{
    map.insert(key, category);
    // Pre-increment makes the first stamp 1, above the 0 of keys read from the file. The stamp is
    // set before bound() runs, so the new key ranks newest and survives the trim.
    m_written.insert(key, ++m_writes);
    bound(map);
}

void GroceryClassifier::bound(Map &map)
{
    if (map.size() <= mapLimit)
        return;
    QList<std::pair<quint64, QString>> order;
    order.reserve(map.size());
    for (auto i = map.cbegin(); i != map.cend(); ++i)
        order.append({m_written.value(i.key(), 0), i.key()});
    // Oldest stamps sort first, and equal stamps go by key. With 3002 entries the loop removes the
    // first two.
    std::sort(order.begin(), order.end());
    for (qsizetype i = 0; i < order.size() - mapLimit; ++i)
        map.remove(order[i].second);
}

void GroceryClassifier::ask(const QString &item)
{
    const QString k = key(item);
    if (!modelIsAvailable() || m_pending.contains(k))
        return;
    // Marks the key as asked, so further lookups of the same item don't send a second request
    // while this one runs.
    m_pending.insert(k);
    LanguageModel::shared().ask(instructions(), QStringLiteral("Item: ") + item + QStringLiteral("\nSection:"),
                                requestTimeoutMs, this, [this, k](const std::optional<QString> &response) {
                                    // Cleared whatever the outcome, so an item left without an
                                    // answer can be asked about again at a later lookup.
                                    m_pending.remove(k);
                                    std::optional<GroceryCategory> answer;
                                    if (response) {
                                        const QString folded = KitchenText::fold(*response);
                                        // The raw value may stand anywhere in the reply, so a full
                                        // sentence still counts. If several occur, the earliest in
                                        // allCases() wins, not the first in the reply.
                                        for (GroceryCategory c : Grocery::allCases()) {
                                            if (folded.contains(Grocery::rawValue(c))) {
                                                answer = c;
                                                break;
                                            }
                                        }
                                    }
                                    if (!answer || *answer == GroceryCategory::other)
                                        return;
                                    remember(m_saved.model, k, *answer);
                                    emit changed();
                                    save();
                                });
}

void GroceryClassifier::save()
{
    // Maps from the file or from a merge haven't passed through remember(), so they are trimmed
    // here before being written.
    bound(m_saved.model);
    bound(m_saved.user);
    const QByteArray json = m_saved.toJson();
    if (!FileIO::writeData(json, m_path))
        qWarning().noquote() << QStringLiteral("Tobu: couldn't write ") + m_path;
    const std::shared_ptr<LocalStore> store = m_storeProvider ? m_storeProvider() : nullptr;
    if (!store)
        return;
    const QString text = QString::fromUtf8(json);
    if (m_lastSynced == text)
        return;
    // Set before the write, so that receiveSynced() recognises this text and returns if the watch
    // delivers it back.
    m_lastSynced = text;
    if (!SettingsSync::write(*store, settingKey, text, Clock::now()))
        qWarning().noquote() << QStringLiteral("Tobu: couldn't write the synced setting ") + settingKey;
}

// Drops the old watch at once; the new provider is first asked at the next lookup or save.
void GroceryClassifier::setSyncedStore(std::function<std::shared_ptr<LocalStore>()> provider)
{
    m_storeProvider = std::move(provider);
    m_observed.reset();
    m_observing = false;
    m_observation.reset();
}

void GroceryClassifier::observe()
{
    const std::shared_ptr<LocalStore> store = m_storeProvider ? m_storeProvider() : nullptr;
    if (!store || (m_observing && m_observed.lock() == store))
        return;
    // Recorded before the read below: receiveSynced() can emit changed(), and a listener that
    // calls category() from there must find the store already observed.
    m_observed = store;
    m_observing = true;
    const Result<std::optional<QString>> value = SettingsSync::read(*store, settingKey);
    if (value)
        receiveSynced(value.value());
    // What sync brings from the other computers arrives while the window is open.
    const QPointer<GroceryClassifier> self(this);
    m_observation = SettingsSync::watch(store, settingKey, [self](const std::optional<QString> &synced) {
        if (self)
            self->receiveSynced(synced);
    });
}

// Merges instead of replacing: for the model map the local answer wins, for the user map the
// arriving one does, and keys known only here stay. If "milk" is dairy here and drinks in the
// arriving user map, it becomes drinks. Missing or unreadable values change nothing.
void GroceryClassifier::receiveSynced(const std::optional<QString> &value)
{
    if (!value || value == m_lastSynced)
        return;
    const std::optional<Saved> remote = Saved::fromJson(value->toUtf8());
    if (!remote)
        return;
    Saved merged = m_saved;
    QSet<QString> arrived;
    for (auto i = remote->model.cbegin(); i != remote->model.cend(); ++i)
        if (!merged.model.contains(i.key())) {
            merged.model.insert(i.key(), i.value());
            arrived.insert(i.key());
        }
    // value() returns `other` for an absent key, so contains() is needed to notice an arriving
    // choice of `other`.
    for (auto i = remote->user.cbegin(); i != remote->user.cend(); ++i)
        if (merged.user.value(i.key(), GroceryCategory::other) != i.value() || !merged.user.contains(i.key())) {
            merged.user.insert(i.key(), i.value());
            arrived.insert(i.key());
        }
    if (merged == m_saved)
        return;
    // Arrivals count as newest, so the trim in save() drops older keys before them.
    for (const QString &k : arrived)
        m_written.insert(k, ++m_writes);
    m_saved = merged;
    // Holds the arriving text, so save() writes to the store only if the merged maps differ from
    // it.
    m_lastSynced = *value;
    emit changed();
    save();
}
