// The view files: one JSON file per view in the open library's views folder, with the version
// before the last save beside it.
#include "agents/AgentViews.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>

#include "agents/AgentStore.h"
#include "notes/FileManagerOrder.h"
#include "platform/AppSupport.h"
#include "platform/Defaults.h"
#include "platform/FileIO.h"
#include "platform/ReadTextFile.h"
#include "store/NoteStore.h"

namespace {

const QString kExtension = QStringLiteral(".json");
// Doesn't end in ".json", so the listing passes over these files.
const QString kPrevious = QStringLiteral(".json.previous");

// Used both for an ID that can't be a file name and for a view that can't be read.
Failure noView(const QString &id)
{
    return Failure{QStringLiteral("no view \"%1\"").arg(id)};
}

// The names in the views folder that are view files, as their ids, in listing order; none when
// the folder can't be listed (it doesn't exist yet, for one).
QStringList listedIDs()
{
    const QString folder = AgentViews::folderURL();
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (Defaults::standard().boolValue(QStringLiteral("VellDebugViews"))) {
        QStringList quoted;
        for (const QString &name : entries)
            quoted.append(u'"' + name + u'"');
        const QString line = QStringLiteral("[views] folder ") + folder + QStringLiteral(" exists ")
            + (QFileInfo::exists(folder) ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(" files [") + quoted.join(QStringLiteral(", ")) + u']';
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        // Flushed so the line appears at once even when the output is buffered.
        std::fflush(stdout);
    }
    // A file that isn't named "<id>.json" isn't a view: previous versions, other files, and names
    // no view could be saved under.
    QStringList ids;
    for (const QString &name : entries) {
        if (!name.endsWith(kExtension))
            continue;
        // "board.json" gives "board"; a file named just ".json" gives an empty ID, which the test
        // below refuses.
        const QString id = name.chopped(kExtension.size());
        if (AgentViews::isValidID(id))
            ids.append(id);
    }
    return ids;
}

// A bad ID, an unreadable file and text that isn't a view all give none, so a caller can't tell
// them apart.
std::optional<ViewSpec> readView(const QString &id)
{
    if (!AgentViews::isValidID(id))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readRegularFile(AgentViews::fileOf(id));
    if (!bytes)
        return std::nullopt;
    Result<ViewSpec> view = ViewSpec::fromJsonText(*bytes);
    if (!view)
        return std::nullopt;
    return std::move(view).value();
}

// The saving form: sorted keys, indented.
QByteArray encoded(const ViewSpec &view)
{
    return QJsonDocument(view.toJson()).toJson(QJsonDocument::Indented);
}

// Makes the folder first, as it may not exist before the first view. It leaves the previous
// version alone and sends no signal; both are up to the caller.
Result<void> writeViewFile(const QString &id, const ViewSpec &view)
{
    if (const Result<void> made = FileIO::createDirectory(AgentViews::folderURL()); !made)
        return made;
    return FileIO::writeData(encoded(view), AgentViews::fileOf(id));
}

void removeIgnoringFailure(const QString &path)
{
    // exists() follows links and is false for one whose target is gone, so links are tested for
    // separately.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        (void)FileIO::remove(path);
}

} // namespace

QString AgentViews::folderURL()
{
    return folderFor(AgentStore::get().library());
}

QString AgentViews::folderFor(const NoteStore::Library &library)
{
    // The synced library's folder is no folder on this computer: its views stay with the app.
    if (!library.isSynced() && library.kind() == NoteStore::Library::folder) {
        // A folder library that gives no path falls through to the app's own folder as well.
        if (const auto folder = library.folderURL())
            return *folder + QStringLiteral("/.vell/views");
    }
    return AppSupport::directory() + QStringLiteral("/Views");
}

bool AgentViews::isValidID(const QString &id)
{
    // The ID becomes part of a file name, so it must not name another folder or a hidden file:
    // "a/b", ".x" and "a..b" are refused.
    return !id.isEmpty() && !id.startsWith(u'.') && !id.contains(u'/') && !id.contains(QLatin1String(".."))
        && !id.contains(QChar(0));
}

// Builds the path without checking the ID; the callers here test it with isValidID() first.
QString AgentViews::fileOf(const QString &id)
{
    return folderURL() + u'/' + id + kExtension;
}

QString AgentViews::previousFileOf(const QString &id)
{
    return folderURL() + u'/' + id + kPrevious;
}

AgentViews::Notifier &AgentViews::notifier()
{
    static Notifier *n = new Notifier;
    return *n;
}

void AgentViews::postDidChange()
{
    emit notifier().didChange();
}

QList<ViewSpec> AgentViews::all()
{
    QList<ViewSpec> views;
    for (const QString &id : listedIDs()) {
        if (auto view = readView(id))
            views.append(std::move(*view));
    }
    const QCollator &order = fileManagerOrder();
    // The sort is stable, so views whose titles compare equal keep the order of their file names.
    std::stable_sort(views.begin(), views.end(),
                     [&order](const ViewSpec &a, const ViewSpec &b) { return order.compare(a.title, b.title) < 0; });
    return views;
}

std::optional<ViewSpec> AgentViews::view(const QString &id)
{
    return readView(id);
}

Result<void> AgentViews::save(const ViewSpec &view)
{
    if (!isValidID(view.id))
        return noView(view.id);
    // The old content becomes the previous version. Best effort: a save goes on without it.
    const QString file = fileOf(view.id);
    // Has to come before the write below, which replaces the content being kept. Saving B over A
    // keeps A; saving C after that keeps B.
    if (QFileInfo::exists(file)) {
        // The older version goes first, so if the current file can't be read there is no previous
        // version, rather than one from two saves back.
        removeIgnoringFailure(previousFileOf(view.id));
        if (const auto old = readRegularFile(file))
            (void)FileIO::writeData(*old, previousFileOf(view.id));
    }
    if (const Result<void> written = writeViewFile(view.id, view); !written)
        return written;
    postDidChange();
    return {};
}

void AgentViews::deleteView(const QString &id)
{
    if (isValidID(id)) {
        // The previous version goes too, so there is nothing left for revert() to bring back.
        removeIgnoringFailure(fileOf(id));
        removeIgnoringFailure(previousFileOf(id));
    }
    postDidChange();
}

Result<void> AgentViews::pin(const QString &id, const QString &target, bool pin)
{
    std::optional<ViewSpec> view = readView(id);
    if (!view)
        return noView(id);
    QStringList targets = view->pinnedTo.value_or(QStringList());
    // Taking out every copy first means a target is listed once, at the end: pinning A with [A, B,
    // A] gives [B, A].
    targets.removeAll(target);
    if (pin)
        targets.append(target);
    // An empty list is stored as none, so a view unpinned everywhere is like one that was never
    // pinned.
    view->pinnedTo = targets.isEmpty() ? std::nullopt : std::optional<QStringList>(targets);
    // Written directly and not through save(), so pinning doesn't use up the previous version.
    if (const Result<void> written = writeViewFile(id, *view); !written)
        return written;
    postDidChange();
    return {};
}

Result<void> AgentViews::pin(const QString &id, const QUuid &note, bool pin)
{
    // Upper case without braces is the form in which note IDs are stored as targets. pinned() has
    // to build the same form, since the text is compared exactly. The class name is needed because
    // the parameter hides the method.
    return AgentViews::pin(id, note.toString(QUuid::WithoutBraces).toUpper(), pin);
}

QList<ViewSpec> AgentViews::pinned(const QString &target)
{
    QList<ViewSpec> views = all();
    // Filtering all() keeps its order by title.
    views.removeIf([&target](const ViewSpec &v) { return !v.pinnedTo || !v.pinnedTo->contains(target); });
    return views;
}

QList<ViewSpec> AgentViews::pinned(const QUuid &note)
{
    return pinned(note.toString(QUuid::WithoutBraces).toUpper());
}

bool AgentViews::hasPrevious(const QString &id)
{
    return isValidID(id) && QFileInfo::exists(previousFileOf(id));
}

void AgentViews::revert(const QString &id)
{
    if (!hasPrevious(id))
        return;
    // Clears the place for the previous version, which is moved and not copied. Once moved it is
    // used up, and another revert does nothing until the next save.
    removeIgnoringFailure(fileOf(id));
    (void)FileIO::move(previousFileOf(id), fileOf(id));
    postDidChange();
}

QString AgentViews::icon(const ViewSpec &view)
{
    if (view.kind == QLatin1String("page"))
        return QStringLiteral("doc.richtext");
    if (view.kind == QLatin1String("summary"))
        return QStringLiteral("square.grid.3x2");
    if (view.kind == QLatin1String("list"))
        return QStringLiteral("list.bullet");
    // Any other kind gets this icon.
    return QStringLiteral("rectangle.split.3x1");
}

QList<std::pair<QString, QString>> AgentViews::syncTexts()
{
    QList<std::pair<QString, QString>> texts;
    for (const QString &id : listedIDs()) {
        // The text goes out as it is in the file, without being parsed, so a file that all()
        // leaves out is still included.
        if (const auto bytes = readRegularFile(fileOf(id)))
            texts.append({id, QString::fromUtf8(*bytes)});
    }
    return texts;
}

void AgentViews::applySynced(const QString &id, const QString &text)
{
    if (!isValidID(id))
        return;
    const QByteArray bytes = text.toUtf8();
    // Parsed as a check only. What gets written is the text as received, so its formatting isn't
    // changed. Unlike save(), this keeps no previous version and sends no signal.
    if (!ViewSpec::fromJsonText(bytes))
        return;
    (void)FileIO::createDirectory(folderURL());
    (void)FileIO::writeData(bytes, fileOf(id));
}

// Unlike deleteView(), it leaves the previous version in place and sends no signal.
void AgentViews::removeSynced(const QString &id)
{
    if (isValidID(id))
        removeIgnoringFailure(fileOf(id));
}
