/*
 * Has a language model read recipes out of notes, one at a time, and keeps the answers by content
 * key. `read` puts a note at the front of the queue, while `screen` appends candidates from the
 * whole store; `runNext` starts one extraction, and `finish` stores its answer and starts the
 * next. An answer goes to memory, a JSON file and the synced settings, whose rows come back
 * through `receiveSynced`. The keys of readings judged to be recipes are published in a
 * process-wide set behind a mutex, so `isKnownRecipe` needs no reader object.
 */
#include "kitchen/RecipeReader.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <algorithm>

#include "kitchen/GroceryClassifier.h"
#include "kitchen/KitchenText.h"
#include "notes/Note.h"
#include "platform/AppSupport.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/LanguageModel.h"
#include "store/NoteStore.h"
#include "sync/SettingsSync.h"

namespace {

// Guards the set that `knownKeys` returns; its reference may be used only while this is held.
QMutex g_lock;
QSet<QString> &knownKeys()
{
    static QSet<QString> keys;
    return keys;
}

// Saving and looking up must share this exact form, or stored rejections would no longer match
// their notes.
QString rejectedKeyOf(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The server answers text fields only: the lists come one item a line, the number and the verdict
// as words.
QStringList answerLines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(u'\n')) {
        const QString t = KitchenText::trimmed(line);
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

void extractWithModel(const RecipeReader::Entry &entry, QObject *context, RecipeReader::Done done)
{
    // These names must stay the same as the keys read from the answer below.
    const QList<LanguageModel::Field> fields{
        {QStringLiteral("isRecipe"), QStringLiteral("Whether the note is a recipe for a dish: \"true\" or \"false\"")},
        {QStringLiteral("servings"), QStringLiteral("Number of servings, or 0 if the note doesn't say")},
        {QStringLiteral("ingredients"),
         QStringLiteral("Ingredients with their amounts, as written in the note, one per line")},
        {QStringLiteral("steps"), QStringLiteral("Cooking steps in order, as written in the note, one per line")},
    };
    // Copied out because `entry` is a reference and may be gone by the time the answer arrives.
    const bool ask = entry.ask;
    const QString title = entry.title;
    LanguageModel::shared().respond(
        RecipeReader::instructions(), RecipeReader::prompt(entry.title, entry.text), QStringLiteral("ModelRecipe"),
        fields, context, [done, ask, title](std::optional<QJsonObject> answer) {
            // Passing none makes `finish` store nothing, so a later `read` of the same text can
            // ask again.
            if (!answer) {
                qInfo().noquote() << QStringLiteral("[Vell] recipe reading failed for ") + title
                        + QStringLiteral(": the model server gave no answer");
                done(std::nullopt);
                return;
            }
            ExtractedRecipe r;
            bool ok = false;
            // The model is told to answer 0 when the note doesn't say, so 0, like anything that
            // isn't a whole number, leaves the servings unset.
            const int servings = KitchenText::trimmed(answer->value("servings").toString()).toInt(&ok);
            if (ok && servings >= 1)
                r.servings = servings;
            r.ingredients = answerLines(answer->value("ingredients").toString());
            r.steps = answerLines(answer->value("steps").toString());
            // The verdict is taken only when it was asked for; a tagged or known recipe needs
            // none. Folding and the prefix test accept "True." as well.
            if (ask)
                r.isRecipe = KitchenText::fold(answer->value("isRecipe").toString()).startsWith(u"true");
            done(r);
        });
}

} // namespace

RecipeReader &RecipeReader::shared()
{
    // Migration runs before the directory is asked for, so the file is opened where migration left
    // it. The reader isn't deleted, so it stays usable while other statics are torn down.
    static RecipeReader *reader = [] {
        AppSupport::migrateIfNeeded();
        return new RecipeReader(QDir(AppSupport::directory()).filePath(fileName), Defaults::standard());
    }();
    return *reader;
}

RecipeReader::RecipeReader(const QString &path, Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_defaults(defaults)
    , m_extract(extractWithModel)
    , m_available(&GroceryClassifier::modelIsAvailable)
{
    m_work.setSingleShot(true);
    m_work.setInterval(screeningDelayMs);
    connect(&m_work, &QTimer::timeout, this, [this] {
        if (m_pass)
            m_pass();
    });
    if (const std::optional<QJsonObject> rejected = m_defaults.object(rejectedKey)) {
        for (auto i = rejected->begin(); i != rejected->end(); ++i) {
            const QDateTime at = QDateTime::fromString(i.value().toString(), Qt::ISODateWithMs);
            // One entry that doesn't read discards all rejections; the notes concerned can then be
            // screened again.
            if (!i.value().isString() || !at.isValid()) {
                m_rejected.clear();
                break;
            }
            m_rejected.insert(i.key(), at);
        }
    }
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        const QJsonObject o = doc.object();
        QHash<QString, ExtractedRecipe> read;
        // All or nothing: a single entry that doesn't read leaves `m_results` empty. The separate
        // `isObject` test is needed because `toObject` turns any other value into an empty object.
        bool ok = doc.isObject();
        for (auto i = o.begin(); ok && i != o.end(); ++i) {
            const std::optional<ExtractedRecipe> r = ExtractedRecipe::fromJsonObject(i.value().toObject());
            ok = i.value().isObject() && r;
            if (ok)
                read.insert(i.key(), *r);
        }
        if (ok)
            m_results = std::move(read);
    }
    // Runs even when nothing was loaded, and replaces the whole process-wide set rather than
    // adding to it.
    publishKnownKeys();
}

QString RecipeReader::key(const Note &note)
{
    const ContentStamp &stamp = note.contentStamp();
    // A length of 1200 and a hash of 35 give "1200-z". The title isn't part of the key, so notes
    // with equal stamps share one reading. The unsigned cast rules out a minus sign.
    return QString::number(stamp.length) + u'-' + QString::number(quint64(stamp.hash), 36);
}

bool RecipeReader::isKnownRecipe(const QString &key)
{
    QMutexLocker locked(&g_lock);
    return knownKeys().contains(key);
}

void RecipeReader::setKnownRecipeKeys(QSet<QString> keys)
{
    QMutexLocker locked(&g_lock);
    knownKeys() = std::move(keys);
}

QSet<QString> RecipeReader::knownRecipeKeys()
{
    // Returns a copy, which the caller can go through without holding the lock.
    QMutexLocker locked(&g_lock);
    return knownKeys();
}

QString RecipeReader::instructions()
{
    return QStringLiteral(
        "You extract recipes from personal notes written in English, Spanish, German or Italian.\n"
        "Copy text from the note; don't invent ingredients or steps, don't translate.\n"
        "ingredients: each ingredient on its own, with its amount if given (e.g. \"200 g spaghetti\").\n"
        "steps: the cooking instructions in order, one action or paragraph each. If the note only lists\n"
        "components without instructions, return no steps.\n"
        "servings: the number of servings if the note says, else 0.\n"
        "isRecipe: true only if the note is a recipe: a dish with what goes in it and how to make it.\n"
        "A shopping list, a packing list, a meal plan or a restaurant review is not a recipe.");
}

QString RecipeReader::prompt(const QString &title, const QString &text)
{
    // Only the start of a long text reaches the model, although the key stands for the whole note.
    // The title isn't counted in the limit.
    return QStringLiteral("Title: ") + title + QStringLiteral("\n\n") + text.left(promptLimit);
}

bool RecipeReader::canRead() const
{
    return m_available && m_available();
}

void RecipeReader::setExtractor(Extract extract)
{
    m_extract = std::move(extract);
}

void RecipeReader::setAvailability(std::function<bool()> available)
{
    m_available = std::move(available);
}

void RecipeReader::setSyncedStore(std::function<std::shared_ptr<LocalStore>()> provider)
{
    m_storeProvider = std::move(provider);
    // Forgetting both makes the next `recipe` call watch the store of the new provider.
    m_observed.reset();
    m_observation.reset();
}

void RecipeReader::setScreeningDelay(int ms)
{
    m_work.setInterval(ms);
}

std::optional<QString> RecipeReader::textOf(const Note &note, bool cache)
{
    return note.loadText(cache);
}

Recipe RecipeReader::recipe(const Note &note)
{
    // Watching starts here rather than in the constructor, because the provider is set later.
    observeSynced();
    // A usable model reading wins over parsing. Otherwise the text is parsed, and a text that
    // doesn't load counts as empty, which leaves just the title.
    if (const auto i = m_results.constFind(key(note)); i != m_results.cend() && i->isUsable())
        return Recipe::fromReading(note.title(), *i);
    return Recipe::parsing(note.title(), textOf(note, true).value_or(QString()));
}

void RecipeReader::read(const Note &note)
{
    if (!canRead())
        return;
    const QString k = key(note);
    if (m_results.contains(k) || m_reading.contains(k))
        return;
    const std::optional<QString> text = textOf(note, true);
    if (!text)
        return;
    // Goes ahead of everything that screening has queued, so it is next after the reading in
    // progress. An untagged note is also asked for a verdict.
    m_queue.prepend(Entry{k, note.title(), *text, !Recipe::isTaggedRecipe(note), note.id()});
    runNext();
}

bool RecipeReader::isReading(const Note &note) const
{
    return m_reading.contains(key(note));
}

void RecipeReader::notesChanged(const NoteStore &store)
{
    if (!canRead())
        return;
    // The pass runs after a delay, when the store may be gone; the pass then does nothing.
    const QPointer<const NoteStore> weak(&store);
    m_pass = [this, weak] {
        if (weak)
            screen(*weak);
    };
    // Starting the timer again restarts the wait, so a burst of changes ends in one pass.
    m_work.start();
}

void RecipeReader::follow(const NoteStore &store)
{
    // The connection ends with the store, its sender, and so does the use of the captured
    // reference.
    connect(&store, &NoteStore::notesChanged, this, [this, &store] { notesChanged(store); });
}

void RecipeReader::screen(const NoteStore &store)
{
    QList<Note> notes = store.notes();
    // The newest notes come first, so the limited number of candidates per pass goes to them.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note &a, const Note &b) { return a.modified() > b.modified(); });
    QSet<QString> queued;
    for (const Entry &e : std::as_const(m_queue))
        queued.insert(e.key);
    const QSet<QString> known = knownRecipeKeys();
    int examined = 0;
    for (const Note &note : std::as_const(notes)) {
        if (note.archived() || note.trashed() || note.isPlaceholder() || note.isLocked())
            continue;
        const QString k = key(note);
        if (m_results.contains(k) || queued.contains(k))
            continue;
        // Notes already held to be recipes skip the cheap look and the limit per pass, and are
        // queued without asking for a verdict.
        if (Recipe::isTaggedRecipe(note) || known.contains(k)) {
            if (const std::optional<QString> text = textOf(note, false)) {
                m_queue.append(Entry{k, note.title(), *text, false, note.id()});
                queued.insert(k);
            }
            continue;
        }
        // `m_screened` holds keys, so each text is looked at once while the reader lives, and an
        // edited text may be looked at again. A rejection holds for the note itself, edited or
        // not, until it expires.
        if (m_screened.contains(k) || examined >= candidatesPerPass || isRejected(note.id()))
            continue;
        m_screened.insert(k);
        // Counts the texts looked at, queued or not. Notes beyond the limit aren't marked as
        // screened and wait for a later pass.
        ++examined;
        const std::optional<QString> text = textOf(note, false);
        if (text && Recipe::mightBeRecipe(note.title(), *text)) {
            m_queue.append(Entry{k, note.title(), *text, true, note.id()});
            queued.insert(k);
        }
    }
    runNext();
}

void RecipeReader::runNext()
{
    if (m_running || m_queue.isEmpty())
        return;
    // Set before the signals and the extractor: a listener may call `read`, which comes back here,
    // and a second extraction must not start.
    m_running = true;
    const Entry entry = m_queue.takeFirst();
    m_reading.insert(entry.key);
    emit readingChanged(m_reading);
    emit changed();
    // The entry is captured by value, as the answer may come long after this call has returned.
    m_extract(entry, this, [this, entry](std::optional<ExtractedRecipe> reading) { finish(entry, reading); });
}

void RecipeReader::finish(const Entry &entry, const std::optional<ExtractedRecipe> &reading)
{
    // The reading is stored before `changed` is sent, so listeners already find it. `m_running` is
    // cleared last: a `read` made by a listener merely queues its note, and the closing `runNext`
    // picks it up.
    m_reading.remove(entry.key);
    emit readingChanged(m_reading);
    if (reading) {
        store(entry.key, *reading);
        if (reading->isRecipe == false)
            reject(entry.id);
    }
    emit changed();
    m_running = false;
    runNext();
}

void RecipeReader::store(const QString &key, const ExtractedRecipe &reading)
{
    m_results.insert(key, reading);
    // A rising number marks the age of a reading, so the one just stored has the highest and
    // `bound` drops it last.
    m_order.insert(key, ++m_stored);
    // Comes before saving, so the file written holds no more than `resultLimit` readings.
    bound();
    if (reading.isRecipe)
        publishKnownKeys();
    saveFile();
    // Each reading is a row of its own under prefix and key. `bound` doesn't remove these rows.
    const std::shared_ptr<LocalStore> db = m_storeProvider ? m_storeProvider() : nullptr;
    if (db && !SettingsSync::write(*db, settingPrefix + key, QString::fromUtf8(reading.toJson()), Clock::now()))
        qWarning().noquote() << QStringLiteral("Tobu: couldn't write the synced recipe reading ") + key;
}

void RecipeReader::bound()
{
    if (m_results.size() <= resultLimit)
        return;
    QList<std::pair<quint64, QString>> order;
    order.reserve(m_results.size());
    // Readings from the file or from sync have no number and count as 0, so they are dropped
    // before any stored since the start; among equals the key decides.
    for (auto i = m_results.cbegin(); i != m_results.cend(); ++i)
        order.append({m_order.value(i.key(), 0), i.key()});
    std::sort(order.begin(), order.end());
    for (qsizetype i = 0; i < order.size() - resultLimit; ++i) {
        m_results.remove(order[i].second);
        m_order.remove(order[i].second);
    }
}

void RecipeReader::reject(const QUuid &id)
{
    const QDateTime now = Clock::now();
    m_rejected.insert(rejectedKeyOf(id), now);
    QJsonObject o;
    // Saving also clears out what has expired. The entry just added has an age of 0 and stays.
    for (auto i = m_rejected.begin(); i != m_rejected.end();) {
        if (i.value().secsTo(now) >= rejectionSecs) {
            i = m_rejected.erase(i);
            continue;
        }
        // The constructor reads this same format back; a different one would make it discard the
        // list.
        o.insert(i.key(), i.value().toUTC().toString(Qt::ISODateWithMs));
        ++i;
    }
    m_defaults.setValue(rejectedKey, o);
}

bool RecipeReader::isRejected(const QUuid &id) const
{
    const auto i = m_rejected.constFind(rejectedKeyOf(id));
    // The age is checked here too, because expired entries stay in memory until the next `reject`.
    return i != m_rejected.cend() && i->secsTo(Clock::now()) < rejectionSecs;
}

void RecipeReader::publishKnownKeys()
{
    QSet<QString> keys;
    for (auto i = m_results.cbegin(); i != m_results.cend(); ++i)
        if (i->isRecipe == true)
            keys.insert(i.key());
    setKnownRecipeKeys(std::move(keys));
}

void RecipeReader::saveFile()
{
    QJsonObject o;
    for (auto i = m_results.cbegin(); i != m_results.cend(); ++i)
        o.insert(i.key(), i->toJsonObject());
    // A failed write is only logged; the readings stay in memory and go out with the next save.
    if (!FileIO::writeData(QJsonDocument(o).toJson(QJsonDocument::Compact), m_path))
        qWarning().noquote() << QStringLiteral("Tobu: couldn't write ") + m_path;
}

void RecipeReader::observeSynced()
{
    const std::shared_ptr<LocalStore> db = m_storeProvider ? m_storeProvider() : nullptr;
    // Keeps the present observation while the provider gives the same store, and makes a new one
    // when it changes. A store that is gone locks to null and can't be mistaken for its successor.
    if (!db || (m_observation && m_observed.lock() == db))
        return;
    m_observed = db;
    // Rows may be delivered after the reader is gone, so the callback checks for it.
    const QPointer<RecipeReader> self(this);
    m_observation = SettingsSync::watchPrefixed(db, settingPrefix, [self](const QList<StoredSetting> &rows) {
        if (self)
            self->receiveSynced(rows);
    });
}

void RecipeReader::receiveSynced(const QList<StoredSetting> &rows)
{
    // The newest first, and no more than the bound: readings dropped here would only come back at
    // the next delivery.
    QList<StoredSetting> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StoredSetting &a, const StoredSetting &b) { return a.modifiedAt > b.modifiedAt; });
    bool added = false;
    for (const StoredSetting &row : std::as_const(sorted)) {
        if (m_results.size() >= resultLimit)
            break;
        const QString k = row.key.mid(settingPrefix.size());
        // A reading already held wins over the synced row with its key.
        if (k.isEmpty() || m_results.contains(k))
            continue;
        const std::optional<ExtractedRecipe> r = ExtractedRecipe::fromJson(row.value.toUtf8());
        // A row that doesn't read is passed over by itself, unlike an entry in the file.
        if (!r)
            continue;
        m_results.insert(k, *r);
        added = true;
    }
    // Rows that merely repeat readings already held, such as those `store` wrote, end here without
    // a save or a signal.
    if (!added)
        return;
    saveFile();
    publishKnownKeys();
    emit changed();
}
