#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <functional>

#include "coach/Coach.h"
#include "ui/WindowTheme.h"

class QWidget;
class HintCard;
class Glow;
class NudgeToast;
class LevelUp;

// What the coach shows over the main window: the current lesson's card beside the view it points
// at, with a glow around that view, the shortcut nudge near the bottom and the level-up over
// everything. Each is a child of the host placed on top of it; where none of them is, clicks reach
// the window, and the glow and the nudge let them through as well. Keeps nothing of its own: it
// follows the coach's state and where the marked views are.
class CoachOverlay : public QObject
{
    Q_OBJECT
public:
    CoachOverlay(QWidget *host, Coach &coach, const WindowTheme &theme);

    // A view a lesson may point at. When several views claim one id, the one marked last wins.
    void mark(const QString &id, QWidget *view);
    // A view whose parts carry ids of their own (the sidebar's rows): asked for an id's rectangle
    // in the view's coordinates, empty when it shows none.
    void markParts(QWidget *view, std::function<QRect(const QString &id)> rectOf);
    void setTheme(const WindowTheme &theme);

    // Where a marked id is now, in the host's coordinates; none while its view is hidden.
    std::optional<QRectF> anchorRect(const QString &id) const;

    HintCard *card() const;
    Glow *glow() const;
    NudgeToast *toast() const;
    LevelUp *levelUp() const;

    // Places the parts again (the host resized, an anchor moved).
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followLesson(const Motion::Animation &how);
    void followNudge(const Motion::Animation &how);
    void followLevelUp(const Motion::Animation &how);
    void raiseInOrder();

    QWidget *m_host;
    Coach &m_coach;
    WindowTheme m_theme;
    struct Mark
    {
        QString id; // empty for a view of parts
        QPointer<QWidget> view;
        std::function<QRect(const QString &)> rectOf;
    };
    QList<Mark> m_marks;
    QPointer<HintCard> m_card;
    QPointer<Glow> m_glow;
    QPointer<NudgeToast> m_toast;
    QPointer<LevelUp> m_levelUp;
    // Anchors move without telling (a list scrolls): looked at again while a lesson shows.
    QTimer m_follow;
    std::optional<QRectF> m_placedAnchor;
    QSize m_placedSize;
};
