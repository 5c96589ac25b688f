#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QStringList>

class QVariantAnimation;

// A change of the note list's rows drawn as a spring: rows that stay slide from where they were
// drawn to their new places, new rows grow in from their top edge and removed rows shrink out where
// they stood. The list view lays its rows out at once; this only moves what is painted, so clicks
// and keys always meet the new layout. Places are in content coordinates (the scroll offset added),
// so a scroll during the change does not count as movement.
class RowAnimation : public QObject
{
    Q_OBJECT
public:
    explicit RowAnimation(QObject *parent = nullptr);

    // The spring (response 0.42 s, damping fraction 0.85): how far a row has gone from its old place
    // to its new one after `seconds`, 0 at the start and 1 at rest (it overshoots by well under 1%).
    static qreal springProgress(qreal seconds);
    // When the spring is within a thousandth of rest.
    static int durationMs();

    // Whether a change of the rows animates: the sidebar choice is the one the shown rows were
    // recorded for, rows were shown, no folder is being opened or closed, and at most three ids were
    // added and removed together (`changed`); the caller asks only when the rows differ. Larger
    // changes, switching places and typing a search redraw at once.
    static bool animates(qsizetype shownRows, qsizetype changed, bool sameSidebar, bool expanding);
    // How many ids one list holds and the other lacks.
    template<class Id>
    static qsizetype changedRows(const QList<Id> &shown, const QList<Id> &next)
    {
        const QSet<Id> before(shown.cbegin(), shown.cend());
        const QSet<Id> after(next.cbegin(), next.cend());
        qsizetype changed = 0;
        for (const Id &id : before)
            changed += !after.contains(id);
        for (const Id &id : after)
            changed += !before.contains(id);
        return changed;
    }
    static constexpr int maxChangedRows = 3;

    // A row removed by the change, as it was drawn.
    struct Leaving
    {
        QRectF rect;
        QPixmap picture;
    };
    // Starts the spring from the rows' places before the change (by row id); `entering` rows grow in.
    void start(QHash<QString, QRectF> before, QList<Leaving> leaving, QSet<QString> entering);
    void stop();
    bool isRunning() const;
    // Moves the spring to a moment of its run (tests, and a frame of the timer).
    void setElapsed(int ms);
    qreal progress() const { return m_progress; }

    // How far from its laid-out top (content coordinates) a row is drawn now: its old place moving
    // towards the new one. Rows the change did not see drawn are not moved.
    qreal offset(const QString &id, qreal laidOutTop) const;
    // The share of its height an entering row shows now, from its top edge; 1 for every other row.
    qreal grown(const QString &id) const;
    // Removed rows, each showing `1 - progress` of its height.
    const QList<Leaving> &leaving() const { return m_leaving; }

signals:
    // A new frame: the list repaints.
    void frame();
    void finished();

private:
    QVariantAnimation *m_timer;
    QHash<QString, QRectF> m_before;
    QList<Leaving> m_leaving;
    QSet<QString> m_entering;
    qreal m_progress = 1;
    bool m_active = false;
};
