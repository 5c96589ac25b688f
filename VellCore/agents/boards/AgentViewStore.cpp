// The view files: one JSON file per view in the open library's views folder, with the version
// before the last save beside it.
#include "agents/boards/AgentViews.h"

#include <QFileInfo>
#include <QtDebug>

#include "agents/base/AgentContext.h"
#include "agents/boards/AgentViewCatalogue.h"
#include "platform/AppSupport.h"
#include "platform/FileIO.h"
#include "store/NoteStore.h"

namespace {

const QString kExtension = QStringLiteral(".json");
// Doesn't end in ".json", so the catalogue's listing of the folder passes over previous versions.
const QString kPrevious = QStringLiteral(".json.previous");

Failure noView(const QString &id)
{
    return Failure{QStringLiteral("no view \"%1\"").arg(id)};
}

// The view file read afresh, through the gate.
std::optional<ViewSpec> readView(const QString &id)
{
    if (!AgentViews::isValidID(id))
        return std::nullopt;
    const std::optional<QByteArray> bytes = ViewCatalogue::readFile(AgentViews::fileOf(id));
    if (!bytes)
        return std::nullopt;
    // A view the gate finds a problem in is treated like a missing one here, while the catalogue
    // still lists it with its problem.
    AgentViews::Stored judged = AgentViews::judge(id, *bytes);
    if (judged.problem)
        return std::nullopt;
    return std::move(judged.view);
}

// The way to disk for both save() and pin(). The catalogue is told only after the write succeeded,
// so a failed write doesn't put a view in the list. Posting didChange is left to the callers.
Result<void> writeViewFile(const QString &id, const ViewSpec &view)
{
    const QByteArray bytes = AgentViews::fileText(view);
    // What the store writes it can read again.
    if (bytes.size() > AgentViews::maxBytes)
        return Failure{AgentViews::tooLargeSentence()};
    const QString folder = AgentViews::folderURL();
    if (const Result<void> made = FileIO::createDirectory(folder); !made)
        return made;
    if (const Result<void> written = FileIO::writeData(bytes, AgentViews::fileOf(id)); !written)
        return written;
    ViewCatalogue::wrote(folder, id, bytes, AgentViews::judge(id, view));
    return {};
}

void removeIgnoringFailure(const QString &path)
{
    // exists() follows links and is false for one whose target is gone, so links are asked for
    // separately.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        (void)FileIO::remove(path);
}

} // namespace

QString AgentViews::folderURL()
{
    return folderFor(AgentContext::current().store.library());
}

QString AgentViews::folderFor(const NoteStore::Library &library)
{
    // The synced library's folder is no folder on this computer: its views stay with the app.
    if (!library.isSynced() && library.kind() == NoteStore::Library::folder) {
        // Views of a folder library lie inside that folder and go where it goes. Any other
        // library, or a folder library that has no folder URL, uses the app's own directory.
        if (const auto folder = library.folderURL())
            return *folder + QStringLiteral("/.vell/views");
    }
    return AppSupport::directory() + QStringLiteral("/Views");
}

// The id becomes a file name directly inside the views folder, so it may hold nothing that leads
// elsewhere or cuts the path short. "a.b" passes; "a..b", ".a" and "a/b" don't.
bool AgentViews::isValidID(const QString &id)
{
    return !id.isEmpty() && !id.startsWith(u'.') && !id.contains(u'/') && !id.contains(QLatin1String(".."))
        && !id.contains(QChar(0));
}

QString AgentViews::fileOf(const QString &id)
{
    return folderURL() + u'/' + id + kExtension;
}

QString AgentViews::previousFileOf(const QString &id)
{
    return folderURL() + u'/' + id + kPrevious;
}

// Created on first use and never deleted, so a pointer to it held by a worker or a queued call
// stays valid until the process ends.
AgentViews::Notifier &AgentViews::notifier()
{
    static Notifier *n = new Notifier;
    return *n;
}

void AgentViews::postDidChange()
{
    emit notifier().didChange();
}

// Reads the file and not the catalogue's list, so the answer doesn't depend on a background read
// having come back.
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
    if (QFileInfo::exists(file)) {
        // Goes first so that, if the current content can't be read, no version from an earlier
        // save remains to pass for the last one.
        removeIgnoringFailure(previousFileOf(view.id));
        if (const auto old = readRegularFile(file))
            (void)FileIO::writeData(*old, previousFileOf(view.id));
    }
    if (const Result<void> written = writeViewFile(view.id, view); !written)
        return written;
    // Comes after the catalogue was told, so whoever lists the views on this signal already finds
    // the new content.
    postDidChange();
    return {};
}

// Takes the previous version along, so revert() can't bring the view back. didChange is posted
// even for an id that isn't valid.
void AgentViews::deleteView(const QString &id)
{
    if (isValidID(id)) {
        removeIgnoringFailure(fileOf(id));
        removeIgnoringFailure(previousFileOf(id));
        ViewCatalogue::removed(folderURL(), id);
    }
    postDidChange();
}

// Changes the pins in the file and leaves the previous version alone, so pinning doesn't use up
// the one step revert() can take.
Result<void> AgentViews::pin(const QString &id, const QString &target, bool pin)
{
    // A view the gate refuses can still be unpinned: only one that isn't a view at all can't.
    const std::optional<QByteArray> bytes = isValidID(id) ? ViewCatalogue::readFile(fileOf(id)) : std::nullopt;
    Result<ViewSpec> decoded = bytes ? ViewSpec::fromJsonText(*bytes) : Result<ViewSpec>::failure(QString());
    if (!decoded)
        return noView(id);
    ViewSpec view = std::move(decoded).value();
    QStringList targets = view.pinnedTo.value_or(QStringList());
    // Removing every occurrence first keeps a target from being listed twice; pinning again moves
    // it to the end, so "A, B" pinned to A becomes "B, A".
    targets.removeAll(target);
    if (pin)
        targets.append(target);
    view.pinnedTo = targets.isEmpty() ? std::nullopt : std::optional<QStringList>(targets);
    if (const Result<void> written = writeViewFile(id, view); !written)
        return written;
    postDidChange();
    return {};
}

Result<void> AgentViews::pin(const QString &id, const QUuid &note, bool pin)
{
    // The catalogue's pinned() spells a note's id the same way, uppercase and without braces, and
    // compares exactly; the two must stay alike.
    return AgentViews::pin(id, note.toString(QUuid::WithoutBraces).toUpper(), pin);
}

bool AgentViews::hasPrevious(const QString &id)
{
    return isValidID(id) && QFileInfo::exists(previousFileOf(id));
}

// The previous version is moved, not copied: the current content is dropped, and a second revert
// finds nothing to go back to.
void AgentViews::revert(const QString &id)
{
    if (!hasPrevious(id))
        return;
    removeIgnoringFailure(fileOf(id));
    (void)FileIO::move(previousFileOf(id), fileOf(id));
    // Reads back what is on disk after the move, so the list follows the file; when nothing can be
    // read there, the entry goes.
    if (const auto bytes = ViewCatalogue::readFile(fileOf(id)))
        ViewCatalogue::wrote(folderURL(), id, *bytes, judge(id, *bytes));
    else
        ViewCatalogue::removed(folderURL(), id);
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
    return QStringLiteral("rectangle.split.3x1");
}

// Takes in a view from another device. Unlike save(), it keeps no previous version and posts no
// didChange.
void AgentViews::applySynced(const QString &id, const QString &text)
{
    if (!isValidID(id))
        return;
    const QByteArray bytes = text.toUtf8();
    // Measured in UTF-8 bytes, as the file would be, not in characters: an "é" counts as two.
    if (bytes.size() > maxBytes) {
        qWarning().noquote() << QStringLiteral("Tobu: leaving out the view \"%1\" from another device: %2 bytes, "
                                               "more than the %3 a view may take")
                                    .arg(id)
                                    .arg(bytes.size())
                                    .arg(maxBytes);
        return;
    }
    // One that isn't a view is dropped; one the validator refuses is kept, listed with its problem
    // and never drawn, as the same file would be.
    const Stored judged = judge(id, bytes);
    if (!judged.decoded)
        return;
    const QString folder = folderURL();
    (void)FileIO::createDirectory(folder);
    if (FileIO::writeData(bytes, fileOf(id)))
        ViewCatalogue::wrote(folder, id, bytes, judged);
}

// Leaves the previous version in place, unlike deleteView(), so hasPrevious() can still be true
// afterwards.
void AgentViews::removeSynced(const QString &id)
{
    if (isValidID(id)) {
        removeIgnoringFailure(fileOf(id));
        ViewCatalogue::removed(folderURL(), id);
    }
}
