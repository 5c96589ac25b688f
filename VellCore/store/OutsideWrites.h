#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "store/HeldFile.h"

// What other programs write into a note's file while the store merges its unsaved edits and saves
// them. Main thread only.
//
// The other side of a merge is taken only as the file held still while it was read. A file that is
// empty or shorter than the store last knew it is taken only once it is quiet (it has kept its size
// and time for the watcher's latency): a program that rewrites a file in place truncates it first
// and writes it a moment later, and a merge with what it left in between would drop every line it
// had not written back yet. A text kept beside the note as a conflict copy is taken quiet too, so
// that the copy is never one caught half written.
//
// A save renames a new file over the one read. A program that opened the old one a moment before
// (to append, or to rewrite it in place) still writes into that one, which no name reaches any
// more: the file stays held after the save, and what is written into it is handed on to be merged
// into the note, until it has been left alone for a while.
class OutsideWrites
{
public:
    // Merges what was written into a replaced file: the text it had when last taken (`before`) and
    // what it holds now, `quiet` when the file has kept that for the watcher's latency. False when
    // that can't be done yet (a clash waits for the file to be quiet); it is handed on again later.
    using LateWrite = std::function<bool(const QUuid &id, const QString &before, const TextFile &now, bool quiet)>;

    explicit OutsideWrites(LateWrite lateWrite);
    ~OutsideWrites();

    OutsideWrites(const OutsideWrites &) = delete;
    OutsideWrites &operator=(const OutsideWrites &) = delete;

    struct Taken
    {
        std::shared_ptr<HeldFile> file; // none when there is no file to read at the path
        std::optional<HeldFile::Read> read; // none when it couldn't be read, or not yet
        bool later = false; // being written: look again after retryDelay()
        bool quiet = false; // the file has kept this text for the watcher's latency
        bool settled = true; // false when waiting ran out: it may be half written
    };

    // The note's file at `path` as the other side of a merge. `knownSize` is the size the store
    // last knew the file by (negative when unknown); with `quiet` the text is taken only once the
    // file is quiet. With `wait` it returns once the file could be taken, or after a bounded wait
    // with `settled` false; without, `later` is set while it can't be taken yet.
    Taken take(const QUuid &id, const QString &path, qint64 knownSize, bool quiet, bool wait);
    // A save renamed a new file over the one taken: the writes that still reach that one are
    // handed on.
    void replaced(const QUuid &id, const Taken &taken);
    // Looks at the replaced files now (they are also looked at every little while); true when
    // something written into them was handed on.
    bool checkNow();
    void forget(const QUuid &id);
    void clear();

    // Whether a read may have caught the file half written: it changed while it was read, or it is
    // empty or shorter than the store last knew it, and has been so only for a moment.
    static bool mayBeHalfWritten(const HeldFile::Read &read, qint64 knownSize);
    // Whether a file of `size` bytes is empty or shorter than the store last knew it.
    static bool shrank(qint64 size, qint64 knownSize)
    {
        return size == 0 ? knownSize != 0 : knownSize > 0 && size >= 0 && size < knownSize;
    }
    static std::chrono::milliseconds retryDelay();
    // How long a replaced file is kept after its last change, and how many are kept at most (the
    // oldest go first): a save of many notes at once holds no more descriptors than this.
    static constexpr std::chrono::milliseconds keepReplaced{1000};
    static constexpr size_t mostReplaced = 32;

private:
    struct Seen
    {
        HeldFile::Stamp stamp;
        QElapsedTimer since;
    };
    struct Replaced
    {
        QUuid id;
        std::shared_ptr<HeldFile> file;
        QString before;
        HeldFile::Stamp stamp;
        QElapsedTimer lastChange;
        std::optional<Seen> seen; // a change not taken yet
    };

    // Whether the file has kept the read's text for the watcher's latency: by its modification
    // time, or since `seen` first showed it. Remembers what it saw for the next look.
    static bool isQuiet(std::optional<Seen> &seen, const HeldFile::Read &read);
    // False once the replaced file can be let go.
    bool check(Replaced &replaced);
    void checkAll();

    LateWrite m_lateWrite;
    QHash<QUuid, Seen> m_settling;
    std::vector<Replaced> m_replaced;
    QTimer m_checks;
    int m_handedOn = 0;
    bool m_checkPosted = false;
    // While the files are looked at, a late write handed on may make the store forget a note, or
    // close the library.
    bool m_checking = false;
    QSet<QUuid> m_forgotten;
    bool m_cleared = false;
};
