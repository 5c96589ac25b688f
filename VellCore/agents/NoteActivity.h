#pragma once

#include <QColor>
#include <QList>
#include <QObject>

// Announces that the recorded changes of notes changed: every write of the agent change log ends
// with it, and the log's own caches listen to it. Main thread.
class NoteActivity : public QObject
{
    Q_OBJECT
public:
    static NoteActivity &shared();
    static void post() { emit shared().didChange(); }

    // The colours of who changed a line: six for people, then one for each agent brand
    // (AgentBrand::colorIndex). The same on every device.
    static const QList<QColor> &palette();
    static constexpr int peopleColors = 6;
    // A person's colour, 0 to 5: FNV-1a of the name's UTF-8 bytes, so a name keeps its colour
    // everywhere; the empty name gives 1.
    static int colorIndex(const QString &name);

signals:
    void didChange();

private:
    using QObject::QObject;
};
