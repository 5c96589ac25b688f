#pragma once

#include <QObject>

// Announces that the recorded changes of notes changed: every write of the agent change log ends
// with it, and the log's own caches listen to it. Main thread.
class NoteActivity : public QObject
{
    Q_OBJECT
public:
    static NoteActivity &shared();
    static void post() { emit shared().didChange(); }

signals:
    void didChange();

private:
    using QObject::QObject;
};
