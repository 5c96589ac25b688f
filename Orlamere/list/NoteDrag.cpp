/*
 * Builds the mime data of a dragged note: the id is stored at once, while the file URL is only
 * promised in the formats and made on demand. A request for text/uri-list reaches retrieveData,
 * which calls exportedFile; that makes a fresh folder under the cache, reads the text through the
 * callback and writes it out. The outcome is kept in mutable fields, so later requests of the same
 * drag get the same answer. dropStrings is the receiving side and reads a drop's payload back.
 */
#include "list/NoteDrag.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include "notes/Note.h"
#include "platform/AppSupport.h"
#include "platform/FileIO.h"
#include "store/NoteStore.h"
#include "ui/DragPayload.h"

namespace {
const QString uriList = QStringLiteral("text/uri-list");
constexpr int maxNameLength = 120;
} // namespace

NoteDrag::NoteDrag(const QUuid &id, const QString &fileName, std::function<QString()> text)
    : m_name(fileName)
    , m_text(std::move(text))
{
    setData(DragPayload::noteIdsType, id.toString(QUuid::WithoutBraces).toUpper().toUtf8());
}

NoteDrag *NoteDrag::forNote(NoteStore *store, const QUuid &id, const QString &title,
                            const std::optional<QString> &filePath)
{
    // The guarded pointer lets the drag outlive the store: when the store or the note is gone by
    // the time of the request, the text is empty.
    return new NoteDrag(id, suggestedName(title, filePath), [store = QPointer<NoteStore>(store), id] {
        // As stored: a locked note leaves only in its locked form, even while it is unlocked.
        const auto note = store ? store->note(id) : std::nullopt;
        return note ? note->loadText(false).value_or(QString()) : QString();
    });
}

QStringList NoteDrag::formats() const
{
    QStringList f = QMimeData::formats();
    if (!f.contains(uriList))
        f << uriList;
    return f;
}

bool NoteDrag::hasFormat(const QString &mimeType) const
{
    return mimeType == uriList || QMimeData::hasFormat(mimeType);
}

QVariant NoteDrag::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == uriList) {
        const auto file = exportedFile();
        if (!file)
            return {};
        // QMimeData keeps URLs as a list of variants, so even a single file is wrapped in a list.
        return QVariant(QList<QVariant>{QUrl::fromLocalFile(*file)});
    }
    return QMimeData::retrieveData(mimeType, type);
}

QString NoteDrag::folder()
{
    return AppSupport::cacheDirectory() + QStringLiteral("/drag-out");
}

void NoteDrag::removeOldFiles()
{
    // Only our own folder of copies: a receiver has had them since the drop.
    QDir(folder()).removeRecursively();
}

QString NoteDrag::suggestedName(const QString &title, const std::optional<QString> &filePath)
{
    if (filePath && !filePath->isEmpty())
        return QFileInfo(*filePath).fileName();
    QString name;
    // Separators become dashes before leading dots go, so "../plan" turns into "..-plan", then
    // "-plan", and ends as "-plan.md".
    for (const QChar c : title)
        name += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? QChar(u'-') : c;
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // The cut can leave a space at the end, hence the second trim. With ".md" the name has at most
    // 123 UTF-16 units.
    name = name.left(maxNameLength).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Note");
    return name + QStringLiteral(".md");
}

std::optional<QString> NoteDrag::exportedFile() const
{
    if (m_tried)
        return m_file;
    // Set before the work starts, so a failure counts as the answer too: later calls return the
    // empty m_file without trying or warning again.
    m_tried = true;
    const QString root = folder();
    if (!FileIO::createDirectory(root)) {
        qWarning().noquote() << QStringLiteral("Tobu: couldn't make the folder for a dragged note:") << root;
        return std::nullopt;
    }
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // One folder per drag, so two notes of the same name never overwrite each other.
    QTemporaryDir dir(root + QStringLiteral("/XXXXXX"));
    if (!dir.isValid()) {
        qWarning().noquote() << QStringLiteral("Tobu: couldn't make the folder for a dragged note:") << root;
        return std::nullopt;
    }
    dir.setAutoRemove(false); // the receiver reads it after the drop; the next launch removes it
    const QString path = dir.path() + u'/' + m_name;
    const auto written = FileIO::writeData(m_text().toUtf8(), path, FileIO::privatePermissions());
    if (!written) {
        qWarning().noquote() << QStringLiteral("Tobu: couldn't write the dragged note") << path << written.error();
        return std::nullopt;
    }
    m_file = path;
    return m_file;
}

QStringList NoteDrag::dropStrings(const QMimeData *data, bool fromThisApplication)
{
    // In the list only the window's own drags move anything; plain text moves nothing.
    if (!fromThisApplication || !DragPayload::hasOwnType(data))
        return {};
    return DragPayload::texts(data, true);
}
