#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

#include "notes/NoteTask.h"
#include "ui/WindowTheme.h"

class QPainter;

// How an agent is doing with a to-do, as its row shows it: the session working on it, the
// question it waits on, or why it gave up. A to-do without an agent state, or done, shows nothing.
class AgentStateLabel
{
public:
    // The live session credited with the to-do: the one that claims it.
    struct Session
    {
        QString agent;
        QString name;
        friend bool operator==(const Session &, const Session &) = default;
    };

    AgentStateLabel(const NoteTask &task, const WindowTheme &theme, std::optional<Session> session = std::nullopt);

    bool isEmpty() const { return !m_state; }
    // Working with a session shows the agent's avatar and the session's name; the rest a symbol.
    bool showsAvatar() const;
    QString symbol() const;
    QString text() const;
    QString toolTip() const;
    QColor color() const;
    QFont font() const;
    int maxLines() const;

    // The text broken into at most maxLines() lines of `width` after the symbol or avatar, the
    // last one elided.
    QStringList lines(qreal width) const;
    // Draws the label with its first line's top at `topLeft`, lines `lineSpacing` apart, in at
    // most `width`; answers where it ends: the right edge of its last line and that line's index.
    std::pair<qreal, int> paint(QPainter *p, const QPointF &topLeft, qreal width, qreal lineSpacing) const;
    // The space it takes when drawn so.
    QRectF rect(const QPointF &topLeft, qreal width, qreal lineSpacing) const;

    static constexpr qreal iconSize = 10;
    static constexpr qreal avatarSize = 13;

private:
    qreal leading() const;

    std::optional<NoteTask::AgentState> m_state;
    std::optional<QString> m_note;
    WindowTheme m_theme;
    std::optional<Session> m_session;
};
