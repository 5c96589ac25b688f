#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "notes/Note.h"
#include "platform/Result.h"

class BodyLoader;

// The synced library as the note store sees it: each row of the sync database summed up without
// its text, so the whole library can be compared after every change and only new or changed
// texts are read. Paths are relative to the library's fixed root, "/" between folders.
namespace SyncedLibrary {

struct Signature
{
    QUuid id;
    QString relPath;
    QString contentHash;
    bool isTrashed = false;
    QDateTime createdAt;
    QDateTime modifiedAt;
    bool pinned = false;
    bool favorite = false;

    bool operator==(const Signature &) const = default;
};

struct Diff
{
    QList<Signature> needBody; // new, or their text changed
    QList<Signature> metaOnly; // same text, other fields changed
    QList<QUuid> removed;

    bool isEmpty() const { return needBody.isEmpty() && metaOnly.isEmpty() && removed.isEmpty(); }
    bool operator==(const Diff &) const = default;
};

// A new row of the library, as the store writes it.
struct NewRow
{
    QUuid id;
    QString relPath;
    QString body;
    QDateTime createdAt;
    QDateTime modifiedAt;
};

// The rows behind the library: the sync database, reached through this face so the store needs
// nothing of the sync layer. Reads and writes block their caller; `readBodies`, `body` and
// `signatures` may run on any thread.
class Rows
{
public:
    virtual ~Rows() = default;

    virtual Result<QList<Signature>> signatures() = 0;
    virtual Result<std::optional<Signature>> signature(const QUuid &id) = 0;
    // The texts of the given ids (of every row when `ids` is none), in table order.
    virtual Result<void> readBodies(const std::optional<QList<QUuid>> &ids,
                                    const std::function<void(const QUuid &id, const QString &body)> &row)
        = 0;
    virtual std::optional<QString> body(const QUuid &id) = 0;
    // The row's stored text, or none when there is no row.
    virtual Result<std::optional<QString>> storedBody(const QUuid &id) = 0;

    virtual Result<void> insert(const NewRow &row) = 0;
    virtual Result<void> updateBody(const QUuid &id, const QString &body, const QDateTime &modifiedAt,
                                    double versionInterval)
        = 0;
    virtual Result<void> move(const QUuid &id, const QString &relPath, const QDateTime &modifiedAt) = 0;
    virtual Result<void> setTrashed(const QUuid &id, bool trashed, const QDateTime &modifiedAt) = 0;
    virtual Result<void> setPinned(const QUuid &id, bool pinned, const QDateTime &at) = 0;
    virtual Result<void> setFavorite(const QUuid &id, bool favorite, const QDateTime &at) = 0;
    virtual Result<void> deleteNote(const QUuid &id) = 0;

    // The path the database gives a text that has none yet.
    virtual QString defaultRelPath(const QString &body, const QString &folder) const = 0;

    // Delivers the signatures on the main thread after every committed change of the notes, pins
    // or favourites (and once right after the start) while the handle lives.
    virtual std::shared_ptr<void> observe(std::function<void(const QList<Signature> &)> onChange,
                                          std::function<void(const QString &error)> onError)
        = 0;

    // One line to the sync log.
    virtual void log(const QString &line) const = 0;
};

Diff diff(const QHash<QUuid, Signature> &applied, const QList<Signature> &current);
void apply(const Signature &signature, Note &note);
Note note(const QString &body, const Signature &signature);
// The texts of the rows, built into notes in parallel batches; with `bodies`, each note reads its
// text through that cache instead of holding it.
Result<QHash<QUuid, Note>> loadNotes(const QList<Signature> &signatures, Rows &rows,
                                     const std::shared_ptr<BodyLoader> &bodies, int batch);
inline constexpr int loadBatch = 256;
// Up to this many texts are read by their ids; more, by one walk over the table.
inline constexpr int boundIdLimit = 400;

QString relPath(const QString &fileURL);
QString fileURL(const QString &relPath);
QString folder(const QString &relPath);
QString join(const QString &folder, const QString &name);
// A variant of the path (" 2", " 3"… before the extension) whose lower-cased form is not taken.
QString uniquePath(const QString &path, const QSet<QString> &taken);
QSet<QString> folders(const QList<QString> &relPaths, const QSet<QString> &extra);

struct ToSave
{
    QString text;
    bool conflict = false;
};
ToSave textToSave(const std::optional<QString> &base, const QString &local, const QString &stored);

// The file name a folder or note name typed by the user gives: spaces and tabs trimmed, "/" as "-".
QString cleanedName(const QString &name);

// The sample library written into a database by the sync side.
inline const QString conflictMarker = QStringLiteral("(conflict,");

} // namespace SyncedLibrary
