#pragma once

#include <QList>
#include <QString>
#include <QUuid>

class FileReaderWindow;
class NoteStore;
class NoteWindow;
class QWidget;
class ReaderWindow;

// The application's windows besides the main one. Windows of a group ("note", "file", "reader")
// are one per value: asking again for a value brings its window to the front. The others exist at
// most once. Main thread only.
class Windows
{
public:
    // A note's own window, and its reader, over the store the note is in.
    static NoteWindow *openNote(const QUuid &id, NoteStore &store);
    static ReaderWindow *openReader(const QUuid &id, NoteStore &store);
    // Keyed by the cleaned absolute path, so two spellings of one file share a window.
    static FileReaderWindow *openFile(const QString &path);
    static QWidget *showSkills();
    static void closeSkills();
    // Made once and kept: closed, it comes back where the user left it.
    static QWidget *showAcknowledgements();

    // The open windows of a kind ("note", "file", "reader", "skills", "acknowledgements"),
    // for tests and for the hand-over.
    static QList<QWidget *> open(const QString &kind);
};
