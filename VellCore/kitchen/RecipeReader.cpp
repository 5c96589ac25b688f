#include "kitchen/RecipeReader.h"

#include <QMutex>
#include <QMutexLocker>

#include "notes/Note.h"

namespace {

QMutex g_lock;
QSet<QString> &knownKeys()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace

QString RecipeReader::key(const Note &note)
{
    const ContentStamp &stamp = note.contentStamp();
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
