#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "kitchen/ExtractedRecipe.h"
#include "kitchen/Recipe.h"
#include "sync/StoredSetting.h"
#include "sync/TableWatch.h"

class Defaults;
class LocalStore;
class Note;
class NoteStore;

// The language model's readings of recipe notes. A note is read once per version of its text:
// each reading is kept under the text's content key in "Recipes.json" and in the synced setting
// "kitchen.recipe." + key, so the user's other computers need not read it again. After a burst of
// note changes a screening pass picks the notes worth reading; one reading runs at a time. Until
// the user names a model server nothing is read and recipes come from the plain parser and from
// readings synced from elsewhere. One instance, main thread, except the set of known recipe keys,
// which any thread reads under its own lock.
class RecipeReader : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString key;
        QString title;
        QString text;
        bool ask = false; // whether the model's verdict on being a recipe is wanted
        QUuid id;
    };
    // Hands `done` the reading of one entry, or none when the model failed; later, on the main
    // thread, unless `context` is gone.
    using Done = std::function<void(std::optional<ExtractedRecipe>)>;
    using Extract = std::function<void(const Entry &entry, QObject *context, Done done)>;

    static inline const QString fileName = QStringLiteral("Recipes.json");
    static inline const QString settingPrefix = QStringLiteral("kitchen.recipe.");
    static inline const QString rejectedKey = QStringLiteral("recipeRejected");
    static constexpr int screeningDelayMs = 8000;
    static constexpr int candidatesPerPass = 25;
    static constexpr int promptLimit = 6000;
    static constexpr qint64 rejectionSecs = 604800;
    // The readings kept, newest first: the file is read whole at every start and one reading is
    // kept per version of every recipe ever read, so an unbounded map would only grow.
    static constexpr int resultLimit = 3000;

    static RecipeReader &shared();
    // A reader of its own (tests): its file at `path`, its rejections in `defaults`.
    RecipeReader(const QString &path, Defaults &defaults, QObject *parent = nullptr);

    // The decimal length of the note's content stamp, "-", and its hash in base 36.
    static QString key(const Note &note);
    static bool isKnownRecipe(const QString &key);
    static void setKnownRecipeKeys(QSet<QString> keys);
    static QSet<QString> knownRecipeKeys();

    static QString instructions();
    static QString prompt(const QString &title, const QString &text);

    // The model's reading of the note's current text when it has ingredients or steps, else the
    // plain parse of the text.
    Recipe recipe(const Note &note);
    // Asks for a reading of the note ahead of every waiting one, unless one is held or under way.
    void read(const Note &note);
    bool isReading(const Note &note) const;
    // Schedules a screening pass for a while after the last change of the store's notes.
    void notesChanged(const NoteStore &store);
    // Follows the store's changes from now on.
    void follow(const NoteStore &store);
    // The pass itself: queues the recipe notes not yet read and up to 25 likely ones.
    void screen(const NoteStore &store);
    bool canRead() const;

    const QHash<QString, ExtractedRecipe> &results() const { return m_results; }
    const QSet<QString> &reading() const { return m_reading; }
    const QList<Entry> &queue() const { return m_queue; }
    bool isScreeningPending() const { return m_work.isActive(); }
    bool isRejected(const QUuid &id) const;

    // The seams: where readings come from, whether the model is there, and where the synced
    // settings live (asked at each use, so a newly opened sync database is followed).
    void setExtractor(Extract extract);
    void setAvailability(std::function<bool()> available);
    void setSyncedStore(std::function<std::shared_ptr<LocalStore>()> provider);
    void setScreeningDelay(int ms);

signals:
    // The results or the notes being read changed.
    void changed();
    void readingChanged(const QSet<QString> &reading);

private:
    void runNext();
    void finish(const Entry &entry, const std::optional<ExtractedRecipe> &reading);
    void store(const QString &key, const ExtractedRecipe &reading);
    void reject(const QUuid &id);
    void publishKnownKeys();
    void saveFile();
    void bound();
    void observeSynced();
    void receiveSynced(const QList<StoredSetting> &rows);
    static std::optional<QString> textOf(const Note &note, bool cache);

    QString m_path;
    Defaults &m_defaults;
    QHash<QString, ExtractedRecipe> m_results;
    QHash<QString, quint64> m_order; // when each reading was stored; those read from the file are oldest
    quint64 m_stored = 0;
    QSet<QString> m_reading;
    QList<Entry> m_queue;
    bool m_running = false;
    QSet<QString> m_screened;
    QHash<QString, QDateTime> m_rejected;
    QTimer m_work;
    std::function<void()> m_pass;
    Extract m_extract;
    std::function<bool()> m_available;
    std::function<std::shared_ptr<LocalStore>()> m_storeProvider;
    std::weak_ptr<LocalStore> m_observed;
    TableWatch m_observation;
};
