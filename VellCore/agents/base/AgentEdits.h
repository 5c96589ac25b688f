#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "notes/NoteTask.h"
#include "platform/Result.h"

// The text operations agents apply to note texts: the version that guards against stale writes,
// naming a to-do, headings, appending under a heading, replacing one passage, moving a to-do and
// carrying an edit over onto a text that changed since. Texts in, texts out: nothing here reads or
// writes the store. A failure carries the one sentence the agent reads (`Result`'s error).
class AgentEdits
{
public:
    struct Section
    {
        int line = 0;
        int level = 0;
        QString title;
        friend bool operator==(const Section &, const Section &) = default;
    };

    // One change of a line diff: lines [aStart, aEnd) of the first text became [bStart, bEnd) of
    // the second.
    struct Hunk
    {
        int aStart = 0, aEnd = 0, bStart = 0, bEnd = 0;
        friend bool operator==(const Hunk &, const Hunk &) = default;
    };

    // Above this many table cells the diff keeps only checkpoint rows of its table and computes
    // the rest again block by block, so two 20,000-line texts need megabytes, not gigabytes.
    static constexpr qint64 fullTableCells = 4'000'000;
    static constexpr qint64 maxCheckpointCells = 64'000'000;

    // The first six bytes of the SHA-256 of the UTF-8 text, as twelve lower-case hex digits.
    static QString version(const QString &text);
    static Result<NoteTask> task(const QString &reference, const QList<NoteTask> &tasks);
    static QList<Section> sections(const QString &text);
    static Result<QString> append(const QString &text, const std::optional<QString> &heading, const QString &body);
    static Result<QString> replace(const QString &old, const QString &with, const QString &body);
    static std::optional<QString> move(int line, const QString &section, const QString &body);
    // None when the change can't be placed because its lines changed since.
    static std::optional<QString> reapply(const QString &before, const QString &after, const QString &current);

    // The line diff behind `reapply`; `maxCells` chooses between the whole table and checkpoints
    // (the two give the same hunks).
    // None when even the checkpoints would not fit in memory (texts of hundreds of thousands of
    // changed lines); callers treat that as a conflict.
    static std::optional<QList<Hunk>> hunks(const QStringList &from, const QStringList &to,
                                            qint64 maxCells = fullTableCells);
};
