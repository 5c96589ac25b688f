// The view files of the open library, read on a worker thread and kept for the main thread: the
// sidebar, the pinned strips, the pages, the agent methods and the views sync list views from
// here, so that no listing or change notice reads files where the window waits.
#include "agents/boards/AgentViewCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cstdio>

#include "notes/FileManagerOrder.h"
#include "platform/Defaults.h"
#include "platform/ReadTextFile.h"
#include "platform/Workers.h"

namespace {

const QString kViewFileEnding = QStringLiteral(".json");
// Files past this many are listed, not watched: the watches of a user are few.
constexpr qsizetype watchedFiles = 200;

struct Entry
{
    QString id; // the file's
    AgentViews::Stored stored;
    std::optional<QByteArray> text; // none for a file too large to read
};

// Judging is a function of the text, so entries with the same texts are the same.
bool sameEntries(const QList<Entry> &a, const QList<Entry> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Entry &x, const Entry &y) { return x.id == y.id && x.text == y.text; });
}

// The names in the folder that are view files, as their ids; none when it can't be listed (it
// doesn't exist yet, for one).
QStringList viewIDs(const QString &folder, bool debug)
{
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (debug) {
        QStringList quoted;
        for (const QString &name : entries)
            quoted.append(u'"' + name + u'"');
        const QString line = QStringLiteral("[views] folder ") + folder + QStringLiteral(" exists ")
            + (QFileInfo::exists(folder) ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(" files [") + quoted.join(QStringLiteral(", ")) + u']';
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    // A file that isn't named "<id>.json" isn't a view: previous versions, other files, and names
    // no view could be saved under.
    QStringList ids;
    for (const QString &name : entries) {
        if (!name.endsWith(kViewFileEnding))
            continue;
        const QString id = name.chopped(kViewFileEnding.size());
        if (AgentViews::isValidID(id))
            ids.append(id);
    }
    return ids;
}

// Read on a worker thread. A quit gives the read up, and what was read is dropped.
std::optional<QList<Entry>> readFolder(const QString &folder, bool debug)
{
    QList<Entry> out;
    for (const QString &id : viewIDs(folder, debug)) {
        if (Workers::stopping())
            return std::nullopt;
        bool tooLarge = false;
        const std::optional<QByteArray> text = ViewCatalogue::readFile(folder + u'/' + id + kViewFileEnding, &tooLarge);
        if (tooLarge)
            out.append({id, ViewCatalogue::unread(id), std::nullopt});
        else if (text) // one that can't be read says nothing of what it is
            out.append({id, AgentViews::judge(id, *text), *text});
    }
    return out;
}

struct State
{
    QString folder; // the views folder the list is of
    QList<Entry> entries; // by title
    bool loaded = false; // a read of `folder` has come back
    quint64 wanted = 0; // counts what the list has to catch up with
    quint64 done = 0; // what the list was last read at
    bool reading = false;
    QFileSystemWatcher *watcher = nullptr;
};

State &state()
{
    static State s;
    return s;
}

void start();

void refreshNow()
{
    ++state().wanted;
    start();
}

// The folder, its files and, while it doesn't exist, the nearest folder above it that does, so a
// view written or removed by another program is read again.
void watch()
{
    State &s = state();
    QStringList wanted;
    if (QFileInfo(s.folder).isDir()) {
        wanted.append(s.folder);
        for (const Entry &e : std::as_const(s.entries)) {
            if (wanted.size() > watchedFiles)
                break;
            wanted.append(s.folder + u'/' + e.id + kViewFileEnding);
        }
    } else {
        for (QDir up(s.folder); up.cdUp();) {
            if (up.exists()) {
                wanted.append(up.path());
                break;
            }
        }
    }
    if (!s.watcher) {
        s.watcher = new QFileSystemWatcher(&AgentViews::notifier());
        QObject::connect(s.watcher, &QFileSystemWatcher::directoryChanged, s.watcher, [] { refreshNow(); });
        QObject::connect(s.watcher, &QFileSystemWatcher::fileChanged, s.watcher, [] { refreshNow(); });
    }
    const QStringList now = s.watcher->files() + s.watcher->directories();
    QStringList gone, added;
    for (const QString &p : now)
        if (!wanted.contains(p))
            gone.append(p);
    for (const QString &p : std::as_const(wanted))
        if (!now.contains(p) && QFileInfo::exists(p))
            added.append(p);
    if (!gone.isEmpty())
        s.watcher->removePaths(gone);
    if (!added.isEmpty())
        s.watcher->addPaths(added);
}

void sortByTitle(QList<Entry> &entries)
{
    const QCollator &order = fileManagerOrder();
    std::stable_sort(entries.begin(), entries.end(), [&order](const Entry &a, const Entry &b) {
        return order.compare(a.stored.view.title, b.stored.view.title) < 0;
    });
}

void landed(const QString &folder, quint64 generation, QList<Entry> entries)
{
    State &s = state();
    s.reading = false;
    // The folder changed, or a view was written since the read began: read again, and keep
    // what the store said meanwhile.
    if (folder != s.folder || generation != s.wanted) {
        start();
        return;
    }
    sortByTitle(entries);
    s.done = generation;
    const bool first = !s.loaded;
    s.loaded = true;
    const bool changed = !sameEntries(entries, s.entries);
    if (changed)
        s.entries = std::move(entries);
    watch();
    if (changed || first)
        emit AgentViews::notifier().listChanged();
}

void start()
{
    State &s = state();
    if (s.reading || (s.loaded && s.done == s.wanted))
        return;
    s.reading = true;
    const QString folder = s.folder;
    const quint64 generation = s.wanted;
    const bool debug = Defaults::standard().boolValue(QStringLiteral("VellDebugViews"));
    // Taken here: made on first use, the notifier belongs to the thread that made it.
    QObject *back = &AgentViews::notifier();
    const bool started = Workers::general().start([folder, generation, debug, back] {
        std::optional<QList<Entry>> entries = readFolder(folder, debug);
        if (!entries)
            return;
        Workers::post(back, [folder, generation, entries = std::move(*entries)]() mutable {
            landed(folder, generation, std::move(entries));
        });
    });
    if (!started)
        s.reading = false;
}

// The list for the open library's folder as it stands, a read started when it is behind.
const QList<Entry> &current(const QString &folder)
{
    State &s = state();
    if (s.folder != folder) {
        s.folder = folder;
        s.entries.clear();
        s.loaded = false;
        ++s.wanted;
    }
    start();
    return s.entries;
}

const QList<Entry> &current()
{
    return current(AgentViews::folderURL());
}

} // namespace

std::optional<QByteArray> ViewCatalogue::readFile(const QString &path, bool *tooLarge)
{
    bool large = false;
    qint64 size = 0;
    std::optional<QByteArray> bytes = readRegularFile(path, AgentViews::maxBytes, &large, &size);
    if (tooLarge)
        *tooLarge = large;
    if (large) {
        // Once per file and version of it: every listing meets it again.
        static QMutex lock;
        static QSet<QString> told;
        const QString key = path + u'\n' + QString::number(size) + u'\n'
            + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
        const QMutexLocker locked(&lock);
        if (!told.contains(key)) {
            told.insert(key);
            qWarning().noquote() << QStringLiteral("Tobu: leaving out the view ") + path
                    + QStringLiteral(": %1 bytes, more than the %2 a view may take")
                          .arg(size)
                          .arg(AgentViews::maxBytes);
        }
    }
    return bytes;
}

AgentViews::Stored ViewCatalogue::unread(const QString &id)
{
    ViewSpec named;
    named.schema = ViewSpec::schemaName;
    named.id = id;
    named.title = id;
    named.kind = QStringLiteral("page");
    named.groupBy = QStringLiteral("state");
    return {named, QStringLiteral("This view is larger than 4 MB, the most a view may take, so Tobu leaves it unread."),
            false};
}

void ViewCatalogue::wrote(const QString &folder, const QString &id, const QByteArray &text,
                          const AgentViews::Stored &judged)
{
    State &s = state();
    (void)current(folder);
    Entry entry{id, judged, text};
    const auto at = std::find_if(s.entries.begin(), s.entries.end(), [&id](const Entry &e) { return e.id == id; });
    if (at != s.entries.end())
        *at = std::move(entry);
    else
        s.entries.append(std::move(entry));
    sortByTitle(s.entries);
    refreshNow();
}

void ViewCatalogue::removed(const QString &folder, const QString &id)
{
    State &s = state();
    (void)current(folder);
    s.entries.removeIf([&id](const Entry &e) { return e.id == id; });
    refreshNow();
}

QList<AgentViews::Stored> AgentViews::listed()
{
    QList<Stored> out;
    for (const Entry &e : current())
        out.append(e.stored);
    return out;
}

std::optional<AgentViews::Stored> AgentViews::stored(const QString &id)
{
    for (const Entry &e : current())
        if (e.id == id)
            return e.stored;
    return std::nullopt;
}

QList<ViewSpec> AgentViews::all()
{
    QList<ViewSpec> out;
    for (const Entry &e : current())
        if (!e.stored.problem)
            out.append(e.stored.view);
    return out;
}

QList<AgentViews::Stored> AgentViews::pinned(const QString &target)
{
    QList<Stored> out;
    for (const Entry &e : current())
        if (e.stored.view.pinnedTo && e.stored.view.pinnedTo->contains(target))
            out.append(e.stored);
    return out;
}

QList<AgentViews::Stored> AgentViews::pinned(const QUuid &note)
{
    return pinned(note.toString(QUuid::WithoutBraces).toUpper());
}

QList<std::pair<QString, QString>> AgentViews::syncTexts()
{
    QList<std::pair<QString, QString>> texts;
    for (const Entry &e : current())
        if (e.text)
            texts.append({e.id, QString::fromUtf8(*e.text)});
    return texts;
}

void AgentViews::refresh()
{
    (void)current();
    refreshNow();
}

bool AgentViews::isCurrent()
{
    (void)current();
    const State &s = state();
    return s.loaded && !s.reading && s.done == s.wanted;
}

bool AgentViews::isLoaded()
{
    (void)current();
    return state().loaded;
}
