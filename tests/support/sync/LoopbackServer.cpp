/*
 * Keeps who may use which zone and publishes a share as a record among the zone's other entries.
 * Because share gives that record a new change number, a transport's fetch finds it like a saved
 * record, while unshare changes only the member list.
 */
#include "sync/LoopbackServer.h"

#include <QMutexLocker>
#include <QStringList>
#include <algorithm>

#include "platform/TextCase.h"
#include "sync/SyncRecordName.h"

namespace {

// Every word with its first letter upper case and the others lower case.
QString capitalized(const QString &name)
{
    QStringList words = name.split(u' ');
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + TextCase::lower(word.mid(1));
    return words.join(u' ');
}

} // namespace

std::optional<LoopbackServer::ZoneKey> LoopbackServer::keyOf(const QString &zone, const QString &owner)
{
    // The last bar counts, so a name may hold bars itself: "a|b|x" gives "a|b". The text after it
    // is ignored, as the owner comes from the argument.
    const qsizetype bar = zone.lastIndexOf(u'|');
    if (bar < 0)
        return std::nullopt;
    return ZoneKey{owner, zone.left(bar)};
}

void LoopbackServer::share(const QString &zone, const QString &of, const QString &with, bool canWrite, bool named)
{
    const auto key = keyOf(zone, of);
    if (!key)
        return;
    QMutexLocker locker(&m_lock);
    const qint64 seq = ++m_seq;
    QHash<QString, bool> &members = m_members[*key];
    members.insert(with, canWrite);

    QStringList participants = members.keys();
    std::sort(participants.begin(), participants.end()); // by character code
    QStringList people;
    if (named) {
        // The owner comes first, then the sorted members, each as the user name, a tab and the
        // display name: "ann lee" gives "ann lee", a tab and "Ann Lee".
        for (const QString &user : QStringList{of} + participants)
            people << user + u'\t' + capitalized(user);
    }
    SyncRecord record(shareRecordName, SyncRecordName::shareType);
    record.set(QStringLiteral("title"), SyncValue::string(m_shareTitles.value(*key, QStringLiteral("Shared Folder"))));
    record.set(QStringLiteral("permission"),
               SyncValue::string(canWrite ? QStringLiteral("readWrite") : QStringLiteral("readOnly")));
    record.set(QStringLiteral("participants"), SyncValue::string(participants.join(u'\n')));
    record.set(QStringLiteral("people"), SyncValue::string(people.join(u'\n')));
    // Replaces the earlier share record. The higher number makes it new to every token given out
    // before.
    m_entries[*key].insert(shareRecordName, Entry{record, seq});
}

void LoopbackServer::setShareTitle(const QString &title, const QString &zone, const QString &owner)
{
    const auto key = keyOf(zone, owner);
    if (!key)
        return;
    QMutexLocker locker(&m_lock);
    m_shareTitles.insert(*key, title);
}

void LoopbackServer::unshare(const QString &zone, const QString &of, const QString &from)
{
    const auto key = keyOf(zone, of);
    if (!key)
        return;
    QMutexLocker locker(&m_lock);
    const auto it = m_members.find(*key);
    // Takes no change number: the user's next fetch notices the loss by comparing the zones in its
    // token with those it can still see.
    if (it != m_members.end())
        it->remove(from);
}
