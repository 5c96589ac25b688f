#pragma once

#include <QFrame>
#include <QUuid>
#include <functional>

#include "ui/WindowTheme.h"

class Note;
class NoteStore;
class QLabel;

// The note-info panel the editor toolbar's Info button opens: the note's title, its words,
// characters and minutes of reading, a few facts (to-dos, dates, file, tags), the notes that link
// to it, and buttons to copy its Markdown, export it and show its file.
class NoteInfoView : public QFrame
{
    Q_OBJECT
public:
    struct Figures
    {
        qint64 words = 0;
        qint64 characters = 0;
        qint64 minutes = 1;
    };
    // The figures of a note. An unlocked locked note is counted in the plain text the lock manager
    // holds, not in its sealed form.
    static Figures figures(const Note &note);
    // Minutes of reading at 230 words a minute, halves rounded up, at least 1.
    static qint64 readingMinutes(qint64 words);
    // The facts in their order: label and value, each only when it applies.
    static QList<QPair<QString, QString>> facts(const Note &note);

    NoteInfoView(NoteStore *store, const Note &note, const WindowTheme &theme, QWidget *parent = nullptr);

signals:
    void exportRequested(const QUuid &id);
    void revealRequested(const QUuid &id);
};
