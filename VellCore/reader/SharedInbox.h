#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "platform/NotificationCenter.h"
#include "platform/Result.h"
#include "reader/WebRecipe.h"

// One page shared from another program, waiting in the shared inbox to become a note.
struct SharedItem
{
    enum class Kind { recipe, article };

    QUuid id;
    Kind kind = Kind::article;
    std::optional<QUrl> url;
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<WebRecipe> recipe;
    bool addToShoppingList = false;
    QDateTime date;
    std::optional<QUuid> noteID;

    bool operator==(const SharedItem &) const = default;

    static QString kindName(Kind kind);
    static std::optional<Kind> kindNamed(const QString &name);

    QByteArray encoded() const;
    // Nothing when a required key is missing or any value is of the wrong kind.
    static std::optional<SharedItem> decode(const QByteArray &bytes);
};

// The folder that `tobu share` and the launcher's share entry write shared pages into, one JSON
// file per item, and the application takes them from. Handled items move to "done" with the id of
// the note they became, for a week. Both sides write atomically; nothing else coordinates them.
class SharedInbox
{
public:
    static inline const QString recipeCategory = QStringLiteral("vell.sharedRecipe");
    static inline const QString articleCategory = QStringLiteral("vell.sharedArticle");
    static inline const QString addToListAction = QStringLiteral("addToShoppingList");
    static inline const QString asArticleAction = QStringLiteral("saveAsArticle");
    static inline const QString asRecipeAction = QStringLiteral("saveAsRecipe");
    static inline const QString itemKey = QStringLiteral("sharedItem");
    static constexpr qint64 doneLifetimeSecs = 604800;

    // The inbox of this user: "Shared" in the application's support folder. Makes no folder.
    static std::optional<SharedInbox> shared();
    explicit SharedInbox(const QString &folder) : m_folder(folder) { }

    const QString &folder() const { return m_folder; }
    QString doneFolder() const;

    // The readable pending items, oldest first.
    QList<SharedItem> pending() const;
    std::optional<SharedItem> item(const QUuid &id) const;
    // Writes the item as pending, replacing one with its id. The folder is made private (0700).
    Result<void> add(const SharedItem &item) const;
    void remove(const QUuid &id) const;
    void markDone(const SharedItem &item, const QUuid &note) const;
    std::optional<SharedItem> saved(const QUuid &id) const;
    void markForShoppingList(const QUuid &id) const;

    // The buttons of shared-item notifications.
    static QList<NotificationCategory> notificationCategories();
    // The item a notification is about, when its user info names one.
    static std::optional<QUuid> itemOf(const QVariantMap &userInfo);

    static QString fileName(const QUuid &id);

private:
    QString m_folder;
};
