#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

#include "notes/Note.h"

// The notes offered for a link and how a typed query meets them, shared by the inline link picker
// (10 rows) and the link panel (8 rows).
class LinkCandidates
{
public:
    static constexpr int pickerLimit = 10;
    static constexpr int panelLimit = 8;

    // Notes neither archived nor trashed, other than `excluding`: for an empty query the most
    // recently modified; otherwise ranked by title and file name, then filled up by folder path
    // and file name, so a note whose folder matches follows every note that matches itself.
    static QList<Note> candidates(const QList<Note> &notes, const QString &query, const std::optional<QUuid> &excluding,
                                  int limit);
    // Percent escapes decoded; the text as it stands when they don't decode.
    static QString decoded(const QString &query);
    // The note's title or its file name without extension equals `wanted`, letter case aside.
    static bool matchesExactly(const Note &note, const QString &wanted);
    // The title the picker's create row offers for the query: none when a result already has it,
    // when nothing is typed, or when it holds "/" (a path, never a title).
    static std::optional<QString> createTitle(const QList<Note> &results, const QString &query);
    // Where a note lives, for its row: "work › plans › Q3.md"; "#tag" for a note without a file.
    static QString locationLabel(const Note &note);
    // "a/b" as the rows show folder paths: "a › b".
    static QString folderLabel(const QString &path);
};
