#pragma once

#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <optional>

#include "agents/base/AgentSessions.h"

class QLabel;

// Beside a note: the agent sessions present in it (claiming one of its to-dos, or there in the
// last five minutes), as up to three overlapping avatars, "+N" for the rest, and the session's
// name when only one is there. Redrawn on every change of the sessions and every 30 seconds while
// sessions exist, so visits that age out disappear without any event.
class AgentPresence : public QWidget
{
    Q_OBJECT
public:
    explicit AgentPresence(QWidget *parent = nullptr, int size = 13, bool named = false);

    void setNote(const std::optional<QUuid> &id);
    void setBackground(const QColor &color);
    QList<AgentSessions::Session> present() const { return m_present; }
    // One line per session: its name, agent and what it does in the note.
    QString tooltipText() const;

    static constexpr int refreshSeconds = 30;

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QUuid> m_note;
    int m_size;
    bool m_named;
    QColor m_background = Qt::white;
    QList<AgentSessions::Session> m_present;
    QString m_extra; // "+N" or the single session's name
};
