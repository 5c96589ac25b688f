/*
 * Turns a to-do's agent state into a symbol or avatar followed by wrapped text, and measures or
 * draws the two together. The constructor settles the state, note and session once, and the other
 * methods derive what they answer from those. lines(), paint() and rect() each wrap the text with
 * the same font, width and line limit, so a change to the wrapping in one belongs in all three, or
 * the measured space and the drawn label part ways.
 */
#include "AgentStateLabel.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include "agentviews/AgentAvatar.h"
#include "todopane/TodoRow.h"
#include "ui/Icons.h"
#include "ui/UiFont.h"

namespace {
constexpr qreal symbolGap = 3; // as the row's other details
constexpr qreal avatarGap = 4;
} // namespace

// A done to-do loses its state here, which is what makes isEmpty() true for it. An empty note
// counts as none, so text() doesn't end in a bare colon.
AgentStateLabel::AgentStateLabel(const NoteTask &task, const WindowTheme &theme, std::optional<Session> session)
    : m_state(task.done ? std::nullopt : task.agentState())
    , m_note(task.agentNote() && !task.agentNote()->isEmpty() ? task.agentNote() : std::nullopt)
    , m_theme(theme)
    , m_session(std::move(session))
{ }

bool AgentStateLabel::showsAvatar() const
{
    // The avatar is looked up by the session's agent, so a working to-do without a session falls
    // back to the ellipsis symbol.
    return m_state == NoteTask::AgentState::working && m_session;
}

QString AgentStateLabel::symbol() const
{
    if (!m_state || showsAvatar())
        return {};
    switch (*m_state) {
    case NoteTask::AgentState::working: return QStringLiteral("ellipsis.circle");
    case NoteTask::AgentState::blocked: return QStringLiteral("exclamationmark.bubble");
    case NoteTask::AgentState::failed: return QStringLiteral("xmark.octagon");
    }
    return {};
}

QString AgentStateLabel::text() const
{
    if (!m_state)
        return {};
    // Only blocked and failed add the note: a session "Ada" with the note "Which file?" gives "Ada
    // needs you: Which file?".
    const QString detail = m_note ? QStringLiteral(": ") + *m_note : QString();
    switch (*m_state) {
    case NoteTask::AgentState::working:
        return m_session ? m_session->name : QCoreApplication::translate("AgentStateLabel", "Working");
    case NoteTask::AgentState::blocked:
        return (m_session ? m_session->name + QStringLiteral(" needs you") : QStringLiteral("Needs you")) + detail;
    case NoteTask::AgentState::failed: return QStringLiteral("Failed") + detail;
    }
    return {};
}

QString AgentStateLabel::toolTip() const
{
    if (!showsAvatar())
        return {};
    return QCoreApplication::translate("AgentStateLabel", "Working: %1’s session %2")
        .arg(m_session->agent, m_session->name);
}

QColor AgentStateLabel::color() const
{
    return m_state == NoteTask::AgentState::failed ? m_theme.listMuted : m_theme.accent;
}

QFont AgentStateLabel::font() const
{
    return uiFont(10.5, m_state == NoteTask::AgentState::blocked ? QFont::DemiBold : QFont::Normal);
}

int AgentStateLabel::maxLines() const
{
    return m_state == NoteTask::AgentState::working ? 1 : 2;
}

qreal AgentStateLabel::leading() const
{
    // The text starts 13 + 4 = 17 after the left edge beside an avatar, 10 + 3 = 13 beside a
    // symbol.
    return showsAvatar() ? avatarSize + avatarGap : iconSize + symbolGap;
}

QStringList AgentStateLabel::lines(qreal width) const
{
    QStringList out;
    if (isEmpty())
        return out;
    // A width smaller than leading() would leave a negative one for the text, so it stops at 0.
    for (const auto &line : TodoRow::wrap(text(), font(), qMax<qreal>(0, width - leading()), maxLines()))
        out.append(line.first);
    return out;
}

std::pair<qreal, int> AgentStateLabel::paint(QPainter *p, const QPointF &topLeft, qreal width, qreal lineSpacing) const
{
    if (isEmpty())
        return {topLeft.x(), 0};
    const QFont f = font();
    const QFontMetricsF fm(f);
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    if (showsAvatar()) {
        p->drawPixmap(QPointF(topLeft.x(), topLeft.y() + (fm.height() - avatarSize) / 2),
                      AgentAvatar::pixmap(m_session->agent, int(avatarSize), dpr));
    } else {
        p->drawPixmap(QPointF(topLeft.x(), topLeft.y() + (fm.height() - iconSize) / 2),
                      Icons::pixmap(symbol(), color(), int(iconSize), dpr));
    }
    const qreal x = topLeft.x() + leading();
    p->setFont(f);
    p->setPen(color());
    qreal y = topLeft.y();
    qreal right = x;
    const auto shown = TodoRow::wrap(text(), f, qMax<qreal>(0, width - leading()), maxLines());
    for (const auto &[line, lineWidth] : shown) {
        // Drawing at a point places the baseline there, so the ascent is added to the line's top.
        p->drawText(QPointF(x, y + fm.ascent()), line);
        right = x + lineWidth;
        y += lineSpacing;
    }
    // Should wrapping give no lines, the index is still 0 and the right edge is where the text
    // would start.
    return {right, int(qMax<qsizetype>(1, shown.size())) - 1};
}

QRectF AgentStateLabel::rect(const QPointF &topLeft, qreal width, qreal lineSpacing) const
{
    if (isEmpty())
        return {};
    const auto shown = TodoRow::wrap(text(), font(), qMax<qreal>(0, width - leading()), maxLines());
    qreal widest = 0;
    for (const auto &line : shown)
        widest = qMax(widest, line.second);
    // At least one line high, as the symbol or avatar is drawn even without text.
    return QRectF(topLeft, QSizeF(leading() + widest, qMax<qsizetype>(1, shown.size()) * lineSpacing));
}
