#include "notes/Article.h"

#include "notes/Note.h"

bool Article::isArticle(const Note &note)
{
    const QString &folder = note.folderPath();
    const qsizetype slash = folder.indexOf('/');
    if ((slash < 0 ? folder : folder.left(slash)) == QLatin1String("Reading"))
        return true;
    for (const QString &tag : note.tags())
        if (tag.toLower() == QLatin1String("article"))
            return true;
    return false;
}

bool Article::canRead(const Note &note)
{
    return !note.isLocked();
}
