/*
 * Turns web pages and shared items into notes in the note store. An article is clipped, gets its
 * note, and finishArticle then settles its pictures and stores the text; a recipe address is first
 * read as a structured recipe and falls back to the same clipping. An import waits for the store
 * to have notes, for a bounded time, then walks the pending items one by one, the callback of each
 * item starting the next. m_importing stays set from the start of that wait to the end of the
 * walk, so a second import meanwhile gets an empty answer.
 */
#include "reader/ReadingList.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "markdown/Attachments.h"
#include "markdown/ImageCache.h"
#include "platform/TextCase.h"
#include "reader/ArticleImages.h"
#include "store/NoteStore.h"

namespace {

// Case and diacritics folded away, "ß" as "ss", trimmed: how folder names are compared.
QString folded(const QString &text)
{
    // Form D splits an accented letter into its base and a mark, so dropping the marks turns
    // "Récetas" into "Recetas" before the case is folded.
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            bare.append(c);
    QString f = TextCase::fold(bare);
    f.replace(QStringLiteral("\u00DF"), QStringLiteral("ss"));
    return f.trimmed();
}

} // namespace

ReadingList::ReadingList(NoteStore &store, ArticleClipper &clipper, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clipper(clipper)
{ }

// Only the last piece of the path counts: "Food/Rezepte" matches, "Recipes/Italian" does not.
// Empty pieces are skipped, so a trailing slash changes nothing; a path without any pieces is
// compared whole and matches none of the names.
bool ReadingList::isRecipeFolderName(const QString &path)
{
    static const QStringList names
        = {QStringLiteral("recipe"),  QStringLiteral("recipes"), QStringLiteral("receta"),  QStringLiteral("recetas"),
           QStringLiteral("rezept"),  QStringLiteral("rezepte"), QStringLiteral("ricetta"), QStringLiteral("ricette"),
           QStringLiteral("cooking"), QStringLiteral("cocina")};
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    return names.contains(folded(pieces.isEmpty() ? path : pieces.last()));
}

QString ReadingList::recipesFolder()
{
    // A library that is neither a folder nor synced gets the empty path, and no folder is made in
    // it.
    if (!m_store.library().isFolder() && !m_store.library().isSynced())
        return QString();
    QStringList candidates;
    for (const QString &path : m_store.folders())
        if (isRecipeFolderName(path))
            candidates.append(path);
    if (candidates.isEmpty()) {
        const QString recipes = QStringLiteral("Recipes");
        if (!m_store.folders().contains(recipes))
            (void)m_store.createFolder(recipes, QString());
        return recipes;
    }
    // The order settles ties: a later candidate needs strictly more notes to win, so "Cooking"
    // with 3 notes is kept over "Recipes" with 3, in whatever order the store lists them.
    std::sort(candidates.begin(), candidates.end());
    QString best;
    // Starts below zero so that the first candidate is taken even when it holds no notes.
    qsizetype bestCount = -1;
    for (const QString &candidate : candidates) {
        qsizetype count = 0;
        // Compares the exact path, so notes in subfolders of a candidate do not count for it.
        for (const Note &note : m_store.notes())
            if (note.folderPath() == candidate)
                ++count;
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

Note ReadingList::saveRecipe(const WebRecipe &recipe)
{
    const Note created = m_store.createNamed(recipe.title, recipesFolder());
    m_store.updateText(created.id(), recipe.markdown(), true);
    // The copy in "created" dates from before the text was set, so the note is read again; the old
    // copy is answered only when the store no longer finds it.
    return m_store.note(created.id()).value_or(created);
}

// "# Soup\nBody" becomes "# Soup\n\n#recipe\nBody". Text without a line break comes back
// unchanged, without the tag.
QString ReadingList::recipeArticleText(const QString &articleText)
{
    const qsizetype lineBreak = articleText.indexOf(u'\n');
    if (lineBreak < 0)
        return articleText;
    QString text = articleText;
    text.insert(lineBreak + 1, QStringLiteral("\n#recipe\n"));
    return text;
}

// The note is made only after the clip succeeded, so a failure is passed to done and leaves no
// empty note behind.
void ReadingList::saveArticle(const QUrl &url, SavedDone done)
{
    m_clipper.clip(url, this, [this, done = std::move(done)](const ArticleClipper::Outcome &outcome) {
        if (const auto *failure = std::get_if<ArticleClipper::Failure>(&outcome)) {
            done(*failure);
            return;
        }
        const auto &article = std::get<ArticleClipper::Article>(outcome);
        const bool inFolder = m_store.library().isFolder() || m_store.library().isSynced();
        const QString folder = inFolder ? QStringLiteral("Reading") : QString();
        if (inFolder && !m_store.folders().contains(folder))
            (void)m_store.createFolder(folder, QString());
        const Note created = m_store.createNamed(article.title, folder);
        finishArticle(created, ArticleClipper::noteText(article, QDateTime::currentDateTime()), article.reach,
                      std::move(done));
    });
}

// The note already exists here but does not have its article text yet. Both branches end in the
// "store" function, which sets the finished text and then answers done.
void ReadingList::finishArticle(const Note &created, const QString &text, NetReach pageReach, SavedDone done)
{
    const QUuid id = created.id();
    const bool inFolder = m_store.library().isFolder() || m_store.library().isSynced();
    const std::optional<Note> current = m_store.note(id);
    const std::optional<QString> file = current ? current->fileURL() : std::nullopt;
    const auto store = [this, id, created, done](const QString &finished) {
        m_store.updateText(id, finished, true);
        done(m_store.note(id).value_or(created));
    };
    // Localizing needs the note's own file. The text is not stored until localize hands back its
    // finished version, so done can come well after this method returns.
    if (inFolder && file) {
        const QString within = m_store.library().isSynced() ? Attachments::syncedDirectory()
                                                            : m_store.library().folderURL().value_or(QString());
        ArticleImages::localize(text, *file, within, pageReach, this, store);
        return;
    }
    // Without a file the picture addresses stay in the text as they are; the cache is only asked
    // to load them ahead, and the text is stored without waiting for that.
    QList<QUrl> images;
    for (const ArticleImages::Found &found : ArticleImages::find(text))
        images.append(found.url);
    if (!images.isEmpty())
        ImageCache::shared().prefetch(images);
    store(text);
}

// A fetch that brings no recipe is not reported as a failure: the page is clipped as an article
// instead, tagged "#recipe" and filed in the recipes folder. Only when that clip fails too does
// done get a Failure.
void ReadingList::saveRecipe(const QUrl &url, SavedDone done)
{
    WebRecipe::fetch(url, recipeFetchTimeoutSecs, this, [this, url, done](std::optional<WebRecipe> recipe) {
        if (recipe) {
            done(saveRecipe(*recipe));
            return;
        }
        m_clipper.clip(url, this, [this, done](const ArticleClipper::Outcome &outcome) {
            if (const auto *failure = std::get_if<ArticleClipper::Failure>(&outcome)) {
                done(*failure);
                return;
            }
            const auto &article = std::get<ArticleClipper::Article>(outcome);
            const Note created = m_store.createNamed(article.title, recipesFolder());
            finishArticle(created, recipeArticleText(ArticleClipper::noteText(article, QDateTime::currentDateTime())),
                          article.reach, done);
        });
    });
}

// Picks the source that fits the item: an article is clipped from its address, else built from its
// text; a recipe uses the one it carries, then its address, then its text. A carried recipe
// therefore needs no download. The cases without a download call done before this method returns,
// the others later.
void ReadingList::makeNote(const SharedItem &item, std::function<void(std::optional<Note>)> done)
{
    // The reason for a failure is dropped here; importNext only needs to know that there is no
    // note.
    const auto fromSaved = [done](const Saved &saved) {
        done(std::holds_alternative<Note>(saved) ? std::optional(std::get<Note>(saved)) : std::nullopt);
    };
    const auto plain = [this](const QString &title, const QString &folder, const QString &text) {
        const Note created = m_store.createNamed(title, folder);
        m_store.updateText(created.id(), text, true);
        return m_store.note(created.id()).value_or(created);
    };
    if (item.kind == SharedItem::Kind::article) {
        if (item.url) {
            saveArticle(*item.url, fromSaved);
            return;
        }
        const QString title = item.title.value_or(QStringLiteral("Shared"));
        done(plain(title, QString(),
                   QStringLiteral("# ") + title + QStringLiteral("\n\n") + item.text.value_or(QString()) + u'\n'));
        return;
    }
    if (item.recipe) {
        done(saveRecipe(*item.recipe));
        return;
    }
    if (item.url) {
        saveRecipe(*item.url, fromSaved);
        return;
    }
    // Without a title the text starts "# Recipe\n\n#recipe\n\n", which puts the tag on the third
    // line, as recipeArticleText does.
    const QString title = item.title.value_or(QStringLiteral("Recipe"));
    done(plain(title, recipesFolder(),
               QStringLiteral("# ") + title + QStringLiteral("\n\n#recipe\n\n") + item.text.value_or(QString())
                   + u'\n'));
}

void ReadingList::importShared(const std::optional<SharedInbox> &inbox, ImportDone done)
{
    // The early answers go through the event loop, so in these cases done runs after importShared
    // has returned.
    const auto answer = [this, done](QHash<QUuid, QUuid> made) {
        QTimer::singleShot(0, this, [done, made = std::move(made)] { done(made); });
    };
    if (!inbox || m_importing || inbox->pending().isEmpty()) {
        answer({});
        return;
    }
    m_importing = true;
    // Right after a start the library may still be scanning: wait for notes, for a bounded time.
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    // The waiting function is held by the timers that run it again, never by itself.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, inbox = *inbox, done, waited, weak = std::weak_ptr(poll)] {
        // An empty store counts as still loading, so a library that really has no notes waits the
        // full 8000 ms, in steps of 100 ms, before its items are imported.
        if ((m_store.isLoading() || m_store.notes().isEmpty()) && waited->elapsed() < importWaitMs) {
            if (auto again = weak.lock())
                QTimer::singleShot(importPollMs, this, [again] { (*again)(); });
            return;
        }
        // The inbox is read again after the wait, so items that arrived meanwhile are imported as
        // well.
        importNext(inbox, inbox.pending(), {}, done);
    };
    (*poll)();
}

// Takes the first item off its own copy of the list and calls itself with the rest from makeNote's
// callback, so the next item starts only when this one is settled.
void ReadingList::importNext(SharedInbox inbox, QList<SharedItem> items, QHash<QUuid, QUuid> made, ImportDone done)
{
    if (items.isEmpty()) {
        if (!made.isEmpty())
            m_store.saveNow();
        // Cleared before done runs, so that done may start another import.
        m_importing = false;
        done(made);
        return;
    }
    const SharedItem item = items.takeFirst();
    makeNote(item, [this, inbox, items, made, done, item](std::optional<Note> note) mutable {
        // An item without a note keeps its file in the inbox, where a later import finds it again;
        // the walk goes on with the next item either way.
        if (note) {
            inbox.markDone(item, note->id());
            made.insert(item.id, note->id());
        }
        importNext(inbox, items, made, done);
    });
}

// Answers only when the done record names a note that the store still finds.
std::optional<QUuid> ReadingList::sharedNote(const QUuid &item, const std::optional<SharedInbox> &inbox) const
{
    if (!inbox)
        return std::nullopt;
    const auto saved = inbox->saved(item);
    if (!saved || !saved->noteID || !m_store.note(*saved->noteID))
        return std::nullopt;
    return saved->noteID;
}

// The item is looked for among the pending ones first, then among the done ones. It is written
// back to the inbox with its new kind, and an ordinary import makes the note.
void ReadingList::switchShared(const QUuid &id, SharedItem::Kind kind, const std::optional<SharedInbox> &inbox,
                               std::function<void(std::optional<QUuid>)> done)
{
    const auto answer = [this, done](std::optional<QUuid> note) {
        QTimer::singleShot(0, this, [done, note] { done(note); });
    };
    if (!inbox) {
        answer(std::nullopt);
        return;
    }
    std::optional<SharedItem> item = inbox->item(id);
    if (!item) {
        item = inbox->saved(id);
        if (!item) {
            answer(std::nullopt);
            return;
        }
        if (item->noteID && m_store.note(*item->noteID))
            m_store.trash(*item->noteID);
        // The record goes back to the inbox as one without a note; the import fills in the new id.
        item->noteID.reset();
    } else if (item->kind == kind && item->noteID) {
        answer(std::nullopt);
        return;
    }
    item->kind = kind;
    item->addToShoppingList = false;
    (void)inbox->add(*item);
    // This imports the whole inbox, so other pending items become notes too, but only this item's
    // note is answered. The answer is null when the item failed or another import was running.
    importShared(inbox, [done, id](const QHash<QUuid, QUuid> &made) {
        done(made.contains(id) ? std::optional(made.value(id)) : std::nullopt);
    });
}
