/*
 * Gathers the changes people and agents made to a note and turns them into coloured marks on its
 * lines. Agents' changes come from AgentLog; people's come through the callbacks given to
 * setPeople, asked only for notes inside a shared mount. A tracker follows one note: it starts
 * from the time the note was last seen, stores the present as the new seen time, and reloads when
 * NoteActivity or the agent sessions announce a change. Its marks are worked out from the text
 * passed in, with the lines agents are working on laid over the changed ones.
 */
#include "NoteActivity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

#include "agents/base/AgentBrand.h"
#include "agents/base/AgentContext.h"
#include "agents/base/AgentSessions.h"
#include "agents/log/AgentLog.h"
#include "notes/LineChanges.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "store/NoteStore.h"

namespace {

NoteActivity::People &people()
{
    static NoteActivity::People p;
    return p;
}

const QString seenDefaultsKey = QStringLiteral("activitySeen");

// The path under `root` of `filePath` or of `resolvedPath`, the plain one first.
std::optional<QString> under(const QString &root, const QString &filePath, const QString &resolvedPath)
{
    // The slash keeps a sibling out: with root /a/Notes the path /a/Notes2/x.md does not match.
    // root must therefore come without a trailing slash.
    const QString prefix = root + u'/';
    if (filePath.startsWith(prefix))
        return filePath.mid(prefix.size());
    if (!resolvedPath.isEmpty() && resolvedPath.startsWith(prefix))
        return resolvedPath.mid(prefix.size());
    return std::nullopt;
}

} // namespace

NoteActivity &NoteActivity::shared()
{
    // Sync may be the first to ask, from its writer's thread; the signals belong to the main one.
    static NoteActivity *instance = [] {
        auto *made = new NoteActivity(nullptr);
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *instance;
}

void NoteActivity::post(const NoteChange &change)
{
    // Queued even on the main thread, so post returns before anyone there hears of the change, and
    // a worker thread may call it. The lambda holds its own copy of change, and recorded goes out
    // before didChange.
    QMetaObject::invokeMethod(
        &shared(),
        [change] {
            emit shared().recorded(change);
            emit shared().didChange();
        },
        Qt::QueuedConnection);
}

const QList<QColor> &NoteActivity::palette()
{
    static const QList<QColor> colors = {QColor::fromRgbF(0.98f, 0.62f, 0.10f), QColor::fromRgbF(0.20f, 0.66f, 0.96f),
                                         QColor::fromRgbF(0.92f, 0.33f, 0.55f), QColor::fromRgbF(0.30f, 0.78f, 0.45f),
                                         QColor::fromRgbF(0.62f, 0.45f, 0.96f), QColor::fromRgbF(0.10f, 0.75f, 0.75f),
                                         QColor::fromRgbF(0.85f, 0.47f, 0.34f), QColor::fromRgbF(0.45f, 0.52f, 0.62f)};
    return colors;
}

int NoteActivity::colorIndex(const QString &name)
{
    // This is 32-bit FNV-1a over the UTF-8 bytes, so a name gets the same index in every run. The
    // cast to quint8 matters where char is signed: a byte above 127 would otherwise be
    // sign-extended into the upper bits.
    quint32 hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return int(hash % peopleColors);
}

int NoteActivity::colorIndex(const NoteChange &change)
{
    // Only the agent zone picks brand colours: a person called Claude keeps a person's colour.
    if (change.isAgent()) {
        if (const auto brand = AgentBrand::of(change.author))
            return brand->colorIndex;
    }
    return colorIndex(change.author);
}

void NoteActivity::setPeople(People p)
{
    people() = std::move(p);
}

// Tries the synced root, then the mirrored folder as given, then its resolved form, which catches
// a file reached through a link. With the synced root /s, the file /s/Team/plan.md gives
// Team/plan.md; a note without a file, or outside both folders, gives nothing.
std::optional<QString> NoteActivity::syncedPath(const Note &note)
{
    if (!note.fileURL())
        return std::nullopt;
    const QString filePath = QDir::cleanPath(*note.fileURL());
    const QString resolvedPath = QFileInfo(filePath).canonicalFilePath();
    if (auto p = under(QDir::cleanPath(NoteStore::syncedRoot), filePath, resolvedPath))
        return p;
    if (people().mirroredFolder) {
        if (const auto folder = people().mirroredFolder()) {
            if (auto p = under(QDir::cleanPath(*folder), filePath, resolvedPath))
                return p;
            const QString canonical = QFileInfo(*folder).canonicalFilePath();
            // canonicalFilePath is empty for a folder that does not exist, and an empty root would
            // make the prefix a bare slash, which matches every absolute path.
            if (!canonical.isEmpty()) {
                if (auto p = under(canonical, filePath, resolvedPath))
                    return p;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> NoteActivity::sharedFolder(const Note &note)
{
    if (!people().sharedMounts)
        return std::nullopt;
    const auto path = syncedPath(note);
    if (!path)
        return std::nullopt;
    for (const QString &mount : people().sharedMounts()) {
        // Mounts are compared with the path under the root: Team matches Team/plan.md but not
        // Teamwork/plan.md. The first match wins.
        if (path->startsWith(mount + u'/'))
            return mount;
    }
    return std::nullopt;
}

QList<NoteChange> NoteActivity::changes(const Note &note)
{
    if (!sharedFolder(note) || !people().changes)
        return {};
    const auto path = syncedPath(note);
    if (!path)
        return {};
    // A mirrored copy's id is the folder library's own; only the synced library's notes share
    // their ids with the rows.
    std::optional<QUuid> id;
    if (note.fileURL()->startsWith(NoteStore::syncedRoot + u'/'))
        id = note.id();
    return people().changes(id, *path);
}

QList<NoteChange> NoteActivity::allChanges(const Note &note, const QList<AgentChange> &agents)
{
    QList<NoteChange> out = NoteActivity::changes(note);
    out.reserve(out.size() + agents.size());
    for (const AgentChange &change : agents)
        out.append(AgentLog::noteChange(change));
    // marks relies on this newest-first order. Being stable, the sort keeps people's changes ahead
    // of agents' with the same time.
    std::stable_sort(out.begin(), out.end(), [](const NoteChange &a, const NoteChange &b) { return a.at > b.at; });
    return out;
}

QList<NoteChange> NoteActivity::allChanges(const Note &note)
{
    return allChanges(note, AgentLog::changes(note));
}

QList<NoteChange> NoteActivity::visibleChanges(const Note &note)
{
    const QList<AgentChange> agents = AgentLog::changes(note);
    QSet<qint64> hidden;
    for (const AgentChange &change : agents) {
        if (!change.isApplied())
            hidden.insert(change.id.value_or(-1));
    }
    QList<NoteChange> out = allChanges(note, agents);
    // isAgent is tested as well, because a person's change may carry the same number as a hidden
    // agent change.
    out.removeIf([&hidden](const NoteChange &c) { return c.isAgent() && hidden.contains(c.id.value_or(-1)); });
    return out;
}

bool NoteActivity::hasChanges(const Note &note)
{
    return sharedFolder(note) || AgentLog::hasChanges(note);
}

// A line's length leaves out the terminator, and next points past it. For the characters a, CR,
// LF, LF, b the lines are {0, 1, 3}, {3, 0, 4} and {4, 1, 5}.
QList<NoteActivity::Line> NoteActivity::lines(const QString &text)
{
    QList<Line> out;
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        if (c != u'\n' && c != u'\r' && c != 0x85 && c != 0x2028 && c != 0x2029)
            continue;
        qsizetype next = i + 1;
        if (c == u'\r' && next < n && d[next] == u'\n')
            ++next;
        out.append({int(start), int(i - start), int(next)});
        start = next;
        // Continues after the whole terminator; otherwise the LF of a CR LF pair would end a
        // second line, of length -1.
        i = next - 1;
    }
    // A last line without terminator; a terminator at the very end opens no further line.
    if (start < n)
        out.append({int(start), int(n - start), int(n)});
    return out;
}

// Changes are matched to lines by key, not by position, so a line that moved keeps its mark and
// lines with equal keys all get one. changes must come newest first.
QList<ActivityMark> NoteActivity::marks(const QString &text, const QList<NoteChange> &changes,
                                        const std::optional<QDateTime> &since)
{
    // Each key's newest recent change: walking oldest first, a newer change overwrites.
    QHash<QString, const NoteChange *> byKey;
    for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
        // A change at exactly since counts as seen; without since, every change counts as new.
        if (since && !(it->at > *since))
            continue;
        for (const QStringList &keys : {it->addedLines(), it->editedLines(), it->completedLines(), it->reopenedLines()})
            for (const QString &key : keys)
                byKey.insert(key, &*it);
    }
    // The user's own changes drop out only now. Had they been skipped above, a line someone edited
    // at 10:00 and the user at 11:00 would still carry the mark of the 10:00 author.
    for (auto it = byKey.begin(); it != byKey.end();)
        it = it.value()->mine ? byKey.erase(it) : std::next(it);
    QList<ActivityMark> out;
    if (byKey.isEmpty() || text.isEmpty())
        return out;
    for (const Line &line : lines(text)) {
        if (line.length == 0)
            continue;
        const auto key = LineChanges::key(text.mid(line.start, line.length));
        if (!key)
            continue;
        const auto found = byKey.constFind(*key);
        if (found == byKey.constEnd())
            continue;
        out.append({line.start, line.length, found.value()->author, colorIndex(*found.value())});
    }
    return out;
}

QString NoteActivity::seenKey(const Note &note)
{
    if (auto path = syncedPath(note))
        return *path;
    return note.id().toString(QUuid::WithoutBraces);
}

std::optional<QDateTime> NoteActivity::lastSeen(const QString &key)
{
    const auto seen = Defaults::standard().object(seenDefaultsKey);
    if (!seen)
        return std::nullopt;
    const QJsonValue value = seen->value(key);
    if (!value.isDouble())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble() * 1000.0));
}

void NoteActivity::markSeen(const QString &key, const QDateTime &at)
{
    QJsonObject seen = Defaults::standard().object(seenDefaultsKey).value_or(QJsonObject());
    seen.insert(key, double(at.toMSecsSinceEpoch()) / 1000.0);
    // Past the limit only the seenKept newest times stay, and a value that is not a number sorts
    // as 0. A dropped note reads as never seen, so its old changes can be marked again.
    if (seen.size() > seenLimit) {
        QList<std::pair<double, QString>> entries;
        for (auto it = seen.constBegin(); it != seen.constEnd(); ++it)
            entries.append({it.value().isDouble() ? it.value().toDouble() : 0.0, it.key()});
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        QJsonObject kept;
        for (qsizetype i = 0; i < seenKept && i < entries.size(); ++i)
            kept.insert(entries[i].second, entries[i].first);
        seen = kept;
    }
    Defaults::standard().setValue(seenDefaultsKey, seen);
}

// ---- The tracker ----

std::unique_ptr<NoteActivityTracker> NoteActivityTracker::make(const QUuid &noteID)
{
    const auto note = AgentContext::current().store.note(noteID);
    if (!note)
        return nullptr;
    const QString key = NoteActivity::seenKey(*note);
    // Has to be read before markSeen below stores the current time, or nothing earlier would count
    // as new.
    const auto since = NoteActivity::lastSeen(key);
    std::unique_ptr<NoteActivityTracker> tracker(
        new NoteActivityTracker(noteID, since, NoteActivity::visibleChanges(*note)));
    tracker->followWorking(*note);
    NoteActivity::markSeen(key, Clock::now());
    return tracker;
}

NoteActivityTracker::NoteActivityTracker(const QUuid &noteID, std::optional<QDateTime> since, QList<NoteChange> changes)
    : m_noteID(noteID)
    , m_since(std::move(since))
    , m_changes(std::move(changes))
{
    connect(&NoteActivity::shared(), &NoteActivity::didChange, this, &NoteActivityTracker::refresh);
    connect(&AgentSessions::notifier(), &AgentSessions::Notifier::didChange, this, &NoteActivityTracker::refresh);
    // The claimed lines follow the note as the store announces it, not every key: reading the note
    // after a key derives its whole text again.
    connect(&AgentContext::current().store, &NoteStore::changedForViews, this, [this] {
        // With no claims left, a filled m_working still needs this pass: it clears the lines of
        // claims that have ended.
        if (!AgentSessions::hasWorkingClaims(m_noteID) && m_working.isEmpty())
            return;
        const QList<std::pair<int, AgentSessions::Session>> before = m_working;
        if (const auto note = AgentContext::current().store.note(m_noteID))
            followWorking(*note);
        if (before != m_working)
            emit changed();
    });
}

void NoteActivityTracker::followWorking(const Note &note)
{
    m_working = AgentSessions::hasWorkingClaims(m_noteID) ? AgentSessions::workingLines(note)
                                                          : QList<std::pair<int, AgentSessions::Session>>();
}

void NoteActivityTracker::refresh()
{
    // m_since is left alone here, so marks stay while the note is open although the stored seen
    // time moves on. If the note is gone, the last changes are kept and nothing is announced.
    const auto note = AgentContext::current().store.note(m_noteID);
    if (!note)
        return;
    m_changes = NoteActivity::visibleChanges(*note);
    followWorking(*note);
    // A note that stays open stays seen.
    NoteActivity::markSeen(NoteActivity::seenKey(*note), Clock::now());
    emit changed();
}

QList<ActivityMark> NoteActivityTracker::marks(const QString &text) const
{
    QList<ActivityMark> out = NoteActivity::marks(text, m_changes, m_since);
    // The claims as of the note's last announcement or the sessions' last change.
    if (m_working.isEmpty())
        return out;
    const auto &working = m_working;
    const QList<NoteActivity::Line> lines = NoteActivity::lines(text);
    for (const auto &[lineNumber, session] : working) {
        // The claims can be older than text, so a line number may lie past its end; such a claim
        // is skipped.
        if (lineNumber < 0 || lineNumber >= lines.size())
            continue;
        const NoteActivity::Line &line = lines[lineNumber];
        const int end = line.next;
        // A claim replaces the marks it overlaps: for a line starting at 10 with next at 15, a
        // mark at 10 of length 4 goes, as max(10, 10) < min(14, 15). A mark starting at 15 stays.
        out.removeIf([&](const ActivityMark &m) {
            return std::max(m.location, line.start) < std::min(m.location + m.length, end);
        });
        int colour = NoteActivity::colorIndex(session.agent);
        if (const auto brand = AgentBrand::of(session.agent))
            colour = brand->colorIndex;
        out.append({line.start, line.length, session.name, colour});
    }
    return out;
}

// Answers without the text, by the same time rule as marks. False means marks would be empty; true
// may still give none, for instance when the changed lines are no longer in the text.
bool NoteActivityTracker::mayMark() const
{
    const bool recent = std::any_of(m_changes.cbegin(), m_changes.cend(),
                                    [this](const NoteChange &c) { return !c.mine && (!m_since || c.at > *m_since); });
    return recent || !m_working.isEmpty();
}
