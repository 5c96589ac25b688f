#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

#include "reader/ArticleClipper.h"
#include "reader/SharedInbox.h"
#include "reader/WebRecipe.h"

class Note;
class NoteStore;

// What the note store makes of pages from the web: clipped articles in "Reading" with their
// pictures beside them, recipes in the library's recipes folder, and the shared inbox's items.
// Main thread; the downloads and the clips run on its event loop, so nothing blocks it.
class ReadingList : public QObject
{
    Q_OBJECT
public:
    using Saved = std::variant<Note, ArticleClipper::Failure>;
    using SavedDone = std::function<void(const Saved &)>;
    using ImportDone = std::function<void(const QHash<QUuid, QUuid> &)>;

    static constexpr int recipeFetchTimeoutSecs = 15;
    static constexpr int importWaitMs = 8000;
    static constexpr int importPollMs = 100;

    explicit ReadingList(NoteStore &store, ArticleClipper &clipper = ArticleClipper::shared(),
                         QObject *parent = nullptr);

    // Where new recipe notes go; in a folder library "Recipes" is made when no folder's name means
    // recipes.
    QString recipesFolder();
    Note saveRecipe(const WebRecipe &recipe);
    void saveArticle(const QUrl &url, SavedDone done);
    void saveRecipe(const QUrl &url, SavedDone done);

    // Turns the inbox's pending items into notes, one after another; an item that fails stays
    // pending. Answers an empty map at once while another import runs.
    void importShared(const std::optional<SharedInbox> &inbox, ImportDone done);
    bool isImporting() const { return m_importing; }
    std::optional<QUuid> sharedNote(const QUuid &item, const std::optional<SharedInbox> &inbox) const;
    // Makes the item again as the other kind; its earlier note goes to the Trash.
    void switchShared(const QUuid &item, SharedItem::Kind kind, const std::optional<SharedInbox> &inbox,
                      std::function<void(std::optional<QUuid>)> done);

    // The text of a clipped article filed as a recipe: "#recipe" as its third line.
    static QString recipeArticleText(const QString &articleText);
    static bool isRecipeFolderName(const QString &path);

private:
    // The article's pictures are fetched as what a page found at `pageReach` names.
    void finishArticle(const Note &created, const QString &text, NetReach pageReach, SavedDone done);
    void makeNote(const SharedItem &item, std::function<void(std::optional<Note>)> done);
    void importNext(SharedInbox inbox, QList<SharedItem> items, QHash<QUuid, QUuid> made, ImportDone done);

    NoteStore &m_store;
    ArticleClipper &m_clipper;
    bool m_importing = false;
};
