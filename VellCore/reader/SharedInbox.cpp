/*
 * Keeps shared items on disk, one JSON file per item, named after its id. New items lie in the
 * inbox folder, where pending reads them; markDone takes an item out of there and writes it, with
 * its note's id, to the "done" subfolder, where saved looks it up until it has aged out. Reading
 * goes through SharedItem::decode, which refuses a record as a whole when one of the fields it
 * knows is malformed. The notification functions at the end describe the buttons and read an
 * item's id back from a notification's data.
 */
#include "reader/SharedInbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "platform/AppSupport.h"
#include "platform/FileIO.h"
#include "platform/PrivateFolder.h"

namespace {

// QUuid gives the null id for text it cannot parse, so one check refuses both bad text and a
// written-out null id.
std::optional<QUuid> uuidFrom(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

// File names are built from this spelling as well as the JSON ids. Changing it would keep saved
// and remove from finding existing files where file names are case-sensitive.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<SharedItem> readItem(const QString &path)
{
    // Only regular files are read: a pipe or a device would block or never end.
    const QFileInfo info(path);
    // The size is checked before opening, so a file over 4 MiB (4194304 bytes) is never loaded
    // into memory.
    if (!info.isFile() || info.size() > 4 * 1024 * 1024)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SharedItem::decode(file.readAll());
}

} // namespace

// These names are stored in the files and must stay in step with kindNamed, or decode refuses the
// records already written.
QString SharedItem::kindName(Kind kind)
{
    return kind == Kind::recipe ? QStringLiteral("recipe") : QStringLiteral("article");
}

std::optional<SharedItem::Kind> SharedItem::kindNamed(const QString &name)
{
    if (name == QLatin1String("recipe"))
        return Kind::recipe;
    if (name == QLatin1String("article"))
        return Kind::article;
    return std::nullopt;
}

// Unset optional fields are left out instead of written as null, because decode accepts a missing
// title, text, url or noteID but refuses a null one.
QByteArray SharedItem::encoded() const
{
    QJsonObject o;
    o.insert(QLatin1String("id"), uuidText(id));
    o.insert(QLatin1String("kind"), kindName(kind));
    if (url)
        o.insert(QLatin1String("url"), url->toString(QUrl::FullyEncoded));
    if (title)
        o.insert(QLatin1String("title"), *title);
    if (text)
        o.insert(QLatin1String("text"), *text);
    if (recipe)
        o.insert(QLatin1String("recipe"), recipe->toJson());
    o.insert(QLatin1String("addToShoppingList"), addToShoppingList);
    // This format has whole seconds only: 12:30:05.900 is read back as 12:30:05, so items shared
    // within the same second compare as equal in pending.
    o.insert(QLatin1String("date"), date.toUTC().toString(Qt::ISODate));
    if (noteID)
        o.insert(QLatin1String("noteID"), uuidText(*noteID));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The id, kind, shopping list flag and date are required. The other fields may be missing, but one
// that is present and malformed makes the whole result null.
std::optional<SharedItem> SharedItem::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    SharedItem item;
    const auto id = uuidFrom(o.value(QLatin1String("id")));
    const QJsonValue kind = o.value(QLatin1String("kind"));
    const auto parsedKind = kind.isString() ? kindNamed(kind.toString()) : std::nullopt;
    const QJsonValue add = o.value(QLatin1String("addToShoppingList"));
    const QJsonValue date = o.value(QLatin1String("date"));
    if (!id || !parsedKind || !add.isBool() || !date.isString())
        return std::nullopt;
    item.id = *id;
    item.kind = *parsedKind;
    item.addToShoppingList = add.toBool();
    // A date and a time, never a bare day.
    item.date = QDateTime::fromString(date.toString(), Qt::ISODate);
    if (!item.date.isValid() || !date.toString().contains(u'T'))
        return std::nullopt;
    for (const auto &[key, into] : {std::pair{"title", &item.title}, std::pair{"text", &item.text}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        if (!v.isString())
            return std::nullopt;
        *into = v.toString();
    }
    // An address needs its scheme: "example.com/soup" counts as relative and is refused.
    if (const QJsonValue v = o.value(QLatin1String("url")); !v.isUndefined()) {
        const QUrl url(v.toString(), QUrl::StrictMode);
        if (!v.isString() || !url.isValid() || url.isRelative())
            return std::nullopt;
        item.url = url;
    }
    if (const QJsonValue v = o.value(QLatin1String("recipe")); !v.isUndefined()) {
        item.recipe = WebRecipe::fromJson(v);
        if (!item.recipe)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value(QLatin1String("noteID")); !v.isUndefined()) {
        item.noteID = uuidFrom(v);
        if (!item.noteID)
            return std::nullopt;
    }
    return item;
}

// Null when there is no support directory, so callers must cope with having no inbox, as
// ReadingList does.
std::optional<SharedInbox> SharedInbox::shared()
{
    const QString support = AppSupport::directory();
    if (support.isEmpty())
        return std::nullopt;
    return SharedInbox(support + QStringLiteral("/Shared"));
}

QString SharedInbox::fileName(const QUuid &id)
{
    return uuidText(id) + QStringLiteral(".json");
}

QString SharedInbox::doneFolder() const
{
    return m_folder + QStringLiteral("/done");
}

// Reads the files anew on each call and skips those that do not decode, leaving them in place.
QList<SharedItem> SharedInbox::pending() const
{
    QList<SharedItem> items;
    // Subfolders are not entered, which keeps the records in "done" from showing up as pending.
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).suffix() != QLatin1String("json"))
            continue;
        if (auto item = readItem(path))
            items.append(std::move(*item));
    }
    // Oldest first, which is also the order in which an import makes the notes.
    std::stable_sort(items.begin(), items.end(),
                     [](const SharedItem &a, const SharedItem &b) { return a.date < b.date; });
    return items;
}

// Compares the id inside each record, not the file name, so it costs a full read of the inbox.
std::optional<SharedItem> SharedInbox::item(const QUuid &id) const
{
    for (SharedItem &item : pending())
        if (item.id == id)
            return std::move(item);
    return std::nullopt;
}

// The file name depends only on the id, so adding a changed item again goes to its existing file
// and not to a second one. markForShoppingList and switchShared rely on this.
Result<void> SharedInbox::add(const SharedItem &item) const
{
    // Shared pages say what the user reads: the folder is this user's alone.
    if (auto made = PrivateFolder::ensure(m_folder); !made)
        return made;
    return FileIO::writeData(item.encoded(), m_folder + u'/' + fileName(item.id), FileIO::privatePermissions());
}

void SharedInbox::remove(const QUuid &id) const
{
    QFile::remove(m_folder + u'/' + fileName(id));
}

void SharedInbox::markDone(const SharedItem &item, const QUuid &note) const
{
    SharedItem done = item;
    done.noteID = note;
    remove(item.id);
    const QString folder = doneFolder();
    if (PrivateFolder::ensure(folder))
        (void)FileIO::writeData(done.encoded(), folder + u'/' + fileName(item.id), FileIO::privatePermissions());
    // Old records are cleared out here, each time an item is done. Age is the file's modification
    // time, which means the time since the record was written, not since the item was shared.
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addSecs(-doneLifetimeSecs);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QDateTime modified = it.fileInfo().lastModified();
        if (modified.isValid() && modified < cutOff)
            QFile::remove(path);
    }
}

// Null for an item still pending, and again once its record has been cleared out.
std::optional<SharedItem> SharedInbox::saved(const QUuid &id) const
{
    return readItem(doneFolder() + u'/' + fileName(id));
}

// Works on pending items only; for one already done, item finds nothing and its record stays as it
// is.
void SharedInbox::markForShoppingList(const QUuid &id) const
{
    auto found = item(id);
    if (!found)
        return;
    found->addToShoppingList = true;
    (void)add(*found);
}

QList<NotificationCategory> SharedInbox::notificationCategories()
{
    NotificationCategory recipe{recipeCategory,
                                {{addToListAction, QStringLiteral("Add to Shopping List")},
                                 {asArticleAction, QStringLiteral("Save as Article")}}};
    NotificationCategory article{articleCategory, {{asRecipeAction, QStringLiteral("Save as Recipe")}}};
    return {recipe, article};
}

// A missing key gives an invalid variant, which fails the type check like any other non-string
// value. The check comes first because toString would also convert numbers.
std::optional<QUuid> SharedInbox::itemOf(const QVariantMap &userInfo)
{
    const QVariant value = userInfo.value(itemKey);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}
