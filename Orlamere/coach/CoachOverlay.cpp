/*
 * Keeps the coach's card, glow, toast and level-up panel over a host widget in step with the
 * coach. Its signals lead to followLesson, followNudge and followLevelUp, which retire a part that
 * no longer matches and make the next one; relayout puts the parts in place and alone creates the
 * glow. Widgets register themselves as anchors through mark and markParts, and anchorRect turns a
 * lesson's anchor into a rectangle in the host. Events and a timer both lead back to relayout when
 * something moves.
 */
#include "coach/CoachOverlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

#include "coach/CoachPlacement.h"
#include "coach/Glow.h"
#include "coach/HintCard.h"
#include "coach/LevelUp.h"
#include "coach/NudgeToast.h"

namespace {

// How often the anchor is looked up again while a lesson shows. It catches moves that send no
// event to a watched widget, such as a part shifting inside a view.
constexpr int followEveryMs = 250;
// Distance from the host's bottom edge to the middle of the toast, not to its lower edge.
constexpr double toastFromBottom = 56;

// Fades a part in, or out and then away, with the animation the coach asked for (none while
// motion is reduced).
void fade(QWidget *w, bool in, const Motion::Animation &how)
{
    // A duration of 0 asks for no animation. Without one the part appears, or is deleted, straight
    // away.
    const auto anim = Motion::anim(how.durationMs > 0 ? std::optional(how) : std::nullopt);
    if (!anim) {
        if (in)
            w->show();
        else
            w->deleteLater();
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
    auto *a = new QPropertyAnimation(effect, "opacity", w);
    a->setDuration(anim->durationMs);
    a->setEasingCurve(anim->curve);
    a->setStartValue(in ? 0.0 : 1.0);
    a->setEndValue(in ? 1.0 : 0.0);
    // Once faded in, the effect is removed so that the part paints directly again. Faded out, the
    // part is deleted, so callers must have let go of it by then.
    QObject::connect(a, &QPropertyAnimation::finished, w, [w, in] {
        if (in)
            w->setGraphicsEffect(nullptr);
        else
            w->deleteLater();
    });
    // A part fading out still lies over the host, so it lets the mouse through to what is beneath.
    if (in)
        w->show();
    else
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

// A part on its way out is no longer the overlay's.
template<typename T>
void dismiss(QPointer<T> &part, const Motion::Animation &how)
{
    if (!part)
        return;
    // The pointer is cleared before the fade, so the caller finds it empty and can make the
    // successor while the old part is still fading.
    QWidget *w = part;
    part.clear();
    fade(w, false, how);
}

} // namespace

CoachOverlay::CoachOverlay(QWidget *host, Coach &coach, const WindowTheme &theme)
    : QObject(host)
    , m_host(host)
    , m_coach(coach)
    , m_theme(theme)
{
    host->installEventFilter(this);
    m_follow.setInterval(followEveryMs);
    connect(&m_follow, &QTimer::timeout, this, [this] {
        // Only a moved anchor or a new size costs a layout.
        const std::optional<QRectF> anchor
            = m_card && m_card->lesson().anchor ? anchorRect(*m_card->lesson().anchor) : std::nullopt;
        if (anchor != m_placedAnchor || m_host->size() != m_placedSize)
            relayout();
    });
    connect(&coach, &Coach::currentChanged, this, &CoachOverlay::followLesson);
    connect(&coach, &Coach::completedChanged, this, &CoachOverlay::followLesson);
    connect(&coach, &Coach::nudgeChanged, this, &CoachOverlay::followNudge);
    connect(&coach, &Coach::levelUpChanged, this, &CoachOverlay::followLevelUp);
    connect(&coach, &Coach::changed, this, [this] {
        // The switch turned off hides the card; progress redraws its capsules.
        if (m_card && !m_coach.enabled())
            followLesson({});
        else if (m_card)
            m_card->refresh();
    });
    // Picks up what the coach already holds, as its signals report just later changes.
    followLesson({});
    followNudge({});
    followLevelUp({});
}

HintCard *CoachOverlay::card() const
{
    return m_card;
}

Glow *CoachOverlay::glow() const
{
    return m_glow;
}

NudgeToast *CoachOverlay::toast() const
{
    return m_toast;
}

LevelUp *CoachOverlay::levelUp() const
{
    return m_levelUp;
}

// Registers a whole widget under an id. The relayout lets a card that is already up find its
// anchor.
void CoachOverlay::mark(const QString &id, QWidget *view)
{
    m_marks.append({id, view, {}});
    view->installEventFilter(this);
    relayout();
}

// Registers one view for many ids: `rectOf` gives the part's rectangle in the view's own
// coordinates, or an invalid one for an id it doesn't know.
void CoachOverlay::markParts(QWidget *view, std::function<QRect(const QString &)> rectOf)
{
    m_marks.append({QString(), view, std::move(rectOf)});
    view->installEventFilter(this);
    relayout();
}

void CoachOverlay::setTheme(const WindowTheme &theme)
{
    m_theme = theme;
    if (m_card)
        m_card->setTheme(theme);
    if (m_glow)
        m_glow->setTheme(theme);
}

// The last match wins, as the loop runs on after a hit, so a view marked later takes over an id.
// Hidden views are passed over, and those outside the host too, because mapTo needs an ancestor. A
// part at (10, 5) in a view at (100, 40) comes out at (110, 45).
std::optional<QRectF> CoachOverlay::anchorRect(const QString &id) const
{
    std::optional<QRectF> found;
    for (const Mark &m : m_marks) {
        if (!m.view || !m.view->isVisibleTo(m_host) || !m_host->isAncestorOf(m.view))
            continue;
        if (m.rectOf) {
            const QRect r = m.rectOf(id);
            if (r.isValid())
                found = QRectF(QRect(m.view->mapTo(m_host, r.topLeft()), r.size()));
        } else if (m.id == id) {
            found = QRectF(QRect(m.view->mapTo(m_host, QPoint(0, 0)), m.view->size()));
        }
    }
    return found;
}

// Watches without consuming. The filter sees an event before the widget does, so the layout is
// queued to run after delivery. Marked views matter just while a card is up; the host matters at
// any time, for the toast and the panel.
bool CoachOverlay::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == m_host || m_card)
            QMetaObject::invokeMethod(this, &CoachOverlay::relayout, Qt::QueuedConnection);
        break;
    default: break;
    }
    return false;
}

void CoachOverlay::followLesson(const Motion::Animation &how)
{
    const auto &current = m_coach.current();
    const bool shown = current && m_coach.enabled();
    // A new lesson replaces the card instead of changing it in place.
    if (m_card && (!shown || m_card->lesson().id != current->id))
        dismiss(m_card, how);
    if (!shown) {
        // The glow goes here only when no lesson is left. When one lesson replaces another it
        // stays, and relayout moves or drops it.
        dismiss(m_glow, how);
        m_follow.stop();
        return;
    }
    if (!m_card) {
        m_card = new HintCard(*current, m_theme, m_coach, m_host);
        m_card->setDone(false);
        // Placed before it is shown, so that the card doesn't flash up in the host's corner.
        relayout();
        fade(m_card, true, how);
        raiseInOrder();
    }
    // A lesson can be completed and still be current; the card then stays and shows as done. The
    // relayout below fits the card to its content after that.
    m_card->setDone(m_coach.completed() && m_coach.completed()->id == current->id);
    m_follow.start();
    relayout();
}

// The ids decide: the same nudge announced again keeps its toast, a different one replaces it, and
// none takes it away.
void CoachOverlay::followNudge(const Motion::Animation &how)
{
    const auto &nudge = m_coach.nudge();
    if (m_toast && (!nudge || m_toast->nudge().id != nudge->id))
        dismiss(m_toast, how);
    if (nudge && !m_toast) {
        m_toast = new NudgeToast(*nudge, m_theme, m_host);
        relayout();
        fade(m_toast, true, how);
        raiseInOrder();
    }
}

void CoachOverlay::followLevelUp(const Motion::Animation &how)
{
    const auto &chapter = m_coach.levelUp();
    if (m_levelUp && (!chapter || m_levelUp->chapter() != *chapter))
        dismiss(m_levelUp, how);
    if (chapter && !m_levelUp) {
        m_levelUp = new LevelUp(*chapter, m_theme, m_coach, m_host);
        m_levelUp->setGeometry(m_host->rect());
        fade(m_levelUp, true, how);
        raiseInOrder();
    }
}

// Each raise goes above the one before, so from the bottom up the order is glow, card, toast,
// level-up. It is needed after a part is made, because a new child starts on top of its siblings.
void CoachOverlay::raiseInOrder()
{
    for (QWidget *w : {static_cast<QWidget *>(m_glow), static_cast<QWidget *>(m_card), static_cast<QWidget *>(m_toast),
                       static_cast<QWidget *>(m_levelUp)})
        if (w)
            w->raise();
}

void CoachOverlay::relayout()
{
    const QSizeF layer = m_host->size();
    // What this layout was based on. The timer compares against both and skips the work while they
    // still hold.
    m_placedSize = m_host->size();
    m_placedAnchor.reset();
    if (m_card) {
        const auto &anchorId = m_card->lesson().anchor;
        const std::optional<QRectF> anchor = anchorId ? anchorRect(*anchorId) : std::nullopt;
        m_placedAnchor = anchor;
        // An anchor that counts as large for the host gets no glow, but still goes into the card's
        // position below.
        if (anchor && !CoachPlacement::isLarge(*anchor, layer)) {
            if (!m_glow) {
                m_glow = new Glow(m_theme, m_host);
                // At rest, not pulsing: a pulse kept the application from ever going idle.
                m_glow->setPulses(false);
                m_glow->setAnchor(*anchor);
                m_glow->show();
                raiseInOrder();
            } else if (m_glow->anchor() != *anchor) {
                m_glow->setAnchor(*anchor);
            }
        } else if (m_glow) {
            m_glow->deleteLater();
            m_glow.clear();
        }
        const int w = int(CoachPlacement::cardWidth(layer));
        const int h = m_card->heightAt(w);
        // A centre point, turned into a corner below: (300, 200) with a card of 280 by 120 puts
        // the top left at (160, 140).
        const QPointF centre = CoachPlacement::cardPosition(anchor, layer);
        const QRect placed(qRound(centre.x() - w / 2.0), qRound(centre.y() - h / 2.0), w, h);
        if (m_card->geometry() != placed)
            m_card->setGeometry(placed);
    }
    if (m_toast) {
        // In a host of 800 by 600, a toast of 200 by 40 lands at x = 300 and y = 600 - 56 - 20 =
        // 524.
        const QSize s = m_toast->sizeHint();
        m_toast->setGeometry(QRect(qRound(layer.width() / 2 - s.width() / 2.0),
                                   qRound(layer.height() - toastFromBottom - s.height() / 2.0), s.width(), s.height()));
    }
    if (m_levelUp && m_levelUp->geometry() != m_host->rect())
        m_levelUp->setGeometry(m_host->rect());
}
