#pragma once

#include <QObject>
#include <QUuid>

// "vellRevealTask": the request to show a note in the main window with one of its lines revealed.
// The reminder actions, the post-its and changed-note notices ask; the main window answers.
class TaskReveal : public QObject
{
    Q_OBJECT
public:
    static TaskReveal &shared();

    void post(const QUuid &noteID, int line) { emit vellRevealTask(noteID, line); }

signals:
    void vellRevealTask(const QUuid &noteID, int line);
};
