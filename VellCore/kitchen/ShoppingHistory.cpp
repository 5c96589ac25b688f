/*
 * Counts purchases and sightings of items and ranks their names as suggestions. A line is parsed
 * as an ingredient and filed under that ingredient's key, so lines with the same key share one
 * entry. `bought` raises the count of an entry, while `saw` and `learn` only add missing ones
 * through `see`; these paths end in `bound`, which caps the size. Changes stay in memory until the
 * caller runs `save`. For the input field, `typing` separates the name being typed from the text
 * before it, and `complete` puts a chosen suggestion in its place.
 */
#include "kitchen/ShoppingHistory.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "kitchen/Ingredient.h"
#include "kitchen/KitchenText.h"
#include "kitchen/ShoppingList.h"
#include "notes/Note.h"
#include "platform/Defaults.h"
#include "platform/TextCase.h"

namespace {

// Dates are stored as seconds since 1 January 2001, 00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime at(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return at;
}

// Runs of letters and digits.
QStringList words(const QString &text)
{
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            out.append(word);
            word.clear();
        }
    }
    // The loop stores a word only at the separator after it, so a word that ends the text is added
    // here.
    if (!word.isEmpty())
        out.append(word);
    return out;
}

} // namespace

ShoppingHistory ShoppingHistory::load(const Defaults &defaults)
{
    const std::optional<QByteArray> data = defaults.data(settingKey);
    if (!data)
        return {};
    // Stored data that can't be read counts as an empty history.
    return fromJson(*data).value_or(ShoppingHistory());
}

void ShoppingHistory::save(Defaults &defaults) const
{
    defaults.setData(settingKey, toJson());
}

QByteArray ShoppingHistory::toJson() const
{
    QJsonObject entries;
    for (auto i = m_entries.cbegin(); i != m_entries.cend(); ++i)
        entries.insert(
            i.key(),
            QJsonObject{{"name", i->name}, {"count", i->count}, {"last", referenceDate().msecsTo(i->last) / 1000.0}});
    return QJsonDocument(QJsonObject{{"entries", entries}}).toJson(QJsonDocument::Compact);
}

std::optional<ShoppingHistory> ShoppingHistory::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonValue entries = doc.object().value("entries");
    if (!doc.isObject() || !entries.isObject())
        return std::nullopt;
    QHash<QString, Entry> out;
    const QJsonObject o = entries.toObject();
    for (auto i = o.begin(); i != o.end(); ++i) {
        const QJsonObject e = i.value().toObject();
        const QJsonValue name = e.value("name"), count = e.value("count"), last = e.value("last");
        // One malformed entry rejects the whole history instead of being dropped alone. JSON
        // numbers are doubles, so a count must also be whole: 2.0 passes, 2.5 doesn't.
        if (!i.value().isObject() || !name.isString() || !count.isDouble() || !last.isDouble()
            || count.toDouble() != double(qint64(count.toDouble())))
            return std::nullopt;
        // Seconds go back to milliseconds here: 90.5 becomes 90500 ms, one and a half minutes
        // after the reference date.
        out.insert(
            i.key(),
            Entry{name.toString(), int(count.toDouble()), referenceDate().addMSecs(qint64(last.toDouble() * 1000))});
    }
    return ShoppingHistory(out);
}

void ShoppingHistory::bought(const QString &line, const QDateTime &at)
{
    const Ingredient item = Ingredient::parsing(line);
    const QString key = item.key();
    if (key.isEmpty())
        return;
    auto i = m_entries.find(key);
    // A new entry starts at 0 because the increment below counts this purchase too.
    if (i == m_entries.end())
        i = m_entries.insert(key, Entry{item.name, 0, at});
    i->count += 1;
    i->name = item.name;
    // A purchase reported late, with an older date, doesn't move the entry back in time.
    i->last = std::max(i->last, at);
    bound();
}

bool ShoppingHistory::see(const QString &line, const QDateTime &at)
{
    const Ingredient item = Ingredient::parsing(line);
    const QString key = item.key();
    if (key.isEmpty() || m_entries.contains(key))
        return false;
    // A first sighting counts 1, the same as a first purchase, so buying an item already seen
    // brings it to 2. A known entry keeps its count, name and date. The caller must run `bound`
    // after an addition.
    m_entries.insert(key, Entry{item.name, 1, at});
    return true;
}

void ShoppingHistory::saw(const QString &line, const QDateTime &at)
{
    if (see(line, at))
        bound();
}

void ShoppingHistory::learn(const QList<Note> &notes)
{
    bool added = false;
    for (const Note &note : notes) {
        for (const NoteTask &task : note.tasks()) {
            if (KitchenText::trimmedLines(task.text()).isEmpty())
                continue;
            // `see` stands before `|| added` so that it runs for each item; the other way round,
            // the first addition would stop later ones. The size is cut once after the loops,
            // which saves a sort per item.
            added = see(Ingredient::parsing(ShoppingList::itemText(task.text())).text(), note.modified()) || added;
        }
    }
    if (added)
        bound();
}

void ShoppingHistory::bound()
{
    if (m_entries.size() <= entryLimit)
        return;
    QList<std::pair<QDateTime, QString>> order;
    order.reserve(m_entries.size());
    for (auto i = m_entries.cbegin(); i != m_entries.cend(); ++i)
        order.append({i->last, i.key()});
    // The oldest go; among equal dates the order of keys decides, so the outcome is the same
    // wherever it runs.
    std::sort(order.begin(), order.end());
    // Removes just the surplus: 3002 entries lose the first two in the sorted order.
    for (qsizetype i = 0; i < order.size() - entryLimit; ++i)
        m_entries.remove(order[i].second);
}

QStringList ShoppingHistory::suggestions(const QString &typed, const QSet<QString> &excluding, int limit) const
{
    if (limit <= 0)
        return {};
    const QString form = KitchenText::fold(typed);
    // These point into `m_entries`, which must not change until the names are copied out.
    QList<const Entry *> prefix, word;
    for (auto i = m_entries.cbegin(); i != m_entries.cend(); ++i) {
        if (excluding.contains(i.key()))
            continue;
        if (form.isEmpty()) {
            prefix.append(&i.value());
            continue;
        }
        const QString name = KitchenText::fold(i->name);
        // A name already typed in full offers nothing to complete.
        if (name == form)
            continue;
        if (name.startsWith(form)) {
            prefix.append(&i.value());
            continue;
        }
        // Words hold only letters and digits, so a typed form with a space in it can match only as
        // a prefix of the whole name.
        const QStringList ws = words(name);
        if (std::any_of(ws.cbegin(), ws.cend(), [&](const QString &w) { return w.startsWith(form); }))
            word.append(&i.value());
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto order = [&collator](const Entry *a, const Entry *b) {
        if (a->count != b->count)
            return a->count > b->count;
        if (a->last != b->last)
            return a->last > b->last;
        return collator.compare(a->name, b->name) < 0;
    };
    std::sort(prefix.begin(), prefix.end(), order);
    std::sort(word.begin(), word.end(), order);
    QStringList out;
    // Prefix matches come first whatever their counts: for "mi", "milk" stands before an "oat
    // milk" bought more often.
    for (const QList<const Entry *> *group : {&prefix, &word})
        for (const Entry *e : *group)
            if (out.size() < limit)
                out.append(e->name);
    return out;
}

ShoppingHistory::Typing ShoppingHistory::typing(const QString &field)
{
    // The added character holds the end of the field open, relying on the trimming in `split` to
    // leave it alone. After "milk, " the last item is then the empty one being started, not
    // "milk", and spaces at the end survive. It is chopped off again below.
    const QStringList items = ShoppingList::split(field + QChar(0x0001));
    QString last = items.isEmpty() ? QString() : items.last();
    if (!last.isEmpty())
        last.chop(1);
    const QString name = Ingredient::parsing(last).name;
    // The name is cut off the field by its length, so it must be what the field ends with. "2
    // eggs, mil" with the name "mil" gives the head "2 eggs, "; when other text follows the name,
    // the whole field becomes the head.
    if (!name.isEmpty() && TextCase::lower(last).endsWith(TextCase::lower(name)))
        return {field.left(field.size() - name.size()), name};
    return {field, QString()};
}

QString ShoppingHistory::complete(const QString &field, const QString &suggestion)
{
    return typing(field).head + suggestion;
}
