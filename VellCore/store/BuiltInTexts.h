#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>
#include <memory>
#include <mutex>
#include <optional>

#include "notes/BodyLoader.h"
#include "store/BuiltInRows.h"
#include "store/LibrarySnapshot.h"

// The built-in library's texts where they lie in its file, read when something asks for a note's
// text: the library's notes keep their fields, not their texts, as a folder library's notes do.
// The file is held open, so a later write that replaces it leaves the texts readable where they
// were until the places in the new file are handed over. Safe from any thread.
class BuiltInTexts
{
public:
    using Places = QHash<QUuid, BuiltInRows::Place>;

    // Opens the file now at `path` for the texts that lie in it, knowing none of their places yet;
    // the file's identity, or none when it can't be opened (the file open before, if any, stays).
    std::optional<LibrarySnapshot::BuiltInFile> open(const QString &path);
    // The texts of these notes lie at these places in the open file (on top of those known).
    void place(const Places &places);
    void clear();

    std::optional<QString> text(const QUuid &id) const;
    // A text as it lies in the file, for a write that copies it unchanged.
    std::optional<QByteArray> written(const QUuid &id, bool &escaped) const;
    bool holds(const QUuid &id) const;

    // A note-text cache reading through these texts.
    static std::shared_ptr<BodyLoader> loader(const std::shared_ptr<BuiltInTexts> &texts);

private:
    struct File
    {
        int fd = -1;
        Places places;
        ~File();
    };
    std::shared_ptr<const File> file() const;
    static std::optional<QByteArray> bytesAt(const File &file, const BuiltInRows::Place &place);

    mutable std::mutex m_lock;
    std::shared_ptr<const File> m_file;
};
