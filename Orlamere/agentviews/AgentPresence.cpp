/*
 * Shows which agent sessions are in one note as a row of overlapping avatars. Everything goes
 * through refresh, which takes the sessions from AgentSessions, derives the extra text, tooltip
 * and fixed size, and hides the view when nobody is there. The paint then relies on that stored
 * list and size. Session changes, a shared timer and a new note each lead to refresh.
 */
#include "agentviews/AgentPresence.h"

#include <QPainter>

#include "agentviews/AgentAvatar.h"
#include "platform/Clock.h"

namespace {
// One timer for every presence view.
QTimer &ticker()
{
    // Created on first use and held by a static pointer, so no destructor runs for it at exit.
    static QTimer *timer = [] {
        auto *t = new QTimer();
        t->setInterval(AgentPresence::refreshSeconds * 1000);
        t->start();
        return t;
    }();
    return *timer;
}
} // namespace

AgentPresence::AgentPresence(QWidget *parent, int size, bool named) : QWidget(parent), m_size(size), m_named(named)
{
    setObjectName(QStringLiteral("agentPresence"));
    connect(&AgentSessions::notifier(), &AgentSessions::Notifier::didChange, this, &AgentPresence::refresh);
    connect(&ticker(), &QTimer::timeout, this, [this] {
        // The second test lets a view that still shows avatars clear itself after the last session
        // is gone.
        if (!AgentSessions::sessions().isEmpty() || !m_present.isEmpty())
            refresh();
    });
    refresh();
}

void AgentPresence::setNote(const std::optional<QUuid> &id)
{
    m_note = id;
    refresh();
}

void AgentPresence::setBackground(const QColor &color)
{
    m_background = color;
    update();
}

void AgentPresence::refresh()
{
    // Without a note the list is empty, which collapses and hides the view below.
    m_present = m_note ? AgentSessions::sessionsIn(*m_note, Clock::now()) : QList<AgentSessions::Session>();
    m_extra.clear();
    // Three avatars are drawn at most, so four sessions read "+1".
    if (m_present.size() >= 4)
        m_extra = QStringLiteral("+%1").arg(m_present.size() - 3);
    else if (m_present.size() == 1 && m_named)
        m_extra = m_present.first().name;
    QStringList names;
    for (const AgentSessions::Session &s : std::as_const(m_present))
        names.append(s.name);
    setAccessibleName(names.isEmpty() ? QString() : QStringLiteral("Agents here: ") + names.join(QStringLiteral(", ")));
    setToolTip(tooltipText());
    const int avatars = int(std::min<qsizetype>(3, m_present.size()));
    // Neighbours overlap by about a third: size 13 gives a step of 13 - 4 = 9, and three avatars
    // take 13 + 2 * 9 = 31 pixels.
    const int step = m_size - int(0.35 * m_size);
    int width = avatars == 0 ? 0 : m_size + (avatars - 1) * step;
    if (!m_extra.isEmpty()) {
        QFont f = font();
        f.setPixelSize(std::max(6, int(m_size * (m_present.size() >= 4 ? 0.8 : 0.85))));
        width += 4 + QFontMetrics(f).horizontalAdvance(m_extra);
    }
    // The 2 extra pixels leave one above and one below the avatars.
    setFixedSize(width, m_present.isEmpty() ? 0 : m_size + 2);
    setVisible(!m_present.isEmpty());
    update();
}

QString AgentPresence::tooltipText() const
{
    QStringList lines;
    for (const AgentSessions::Session &s : m_present) {
        QString what = QStringLiteral("reading");
        // A session whose current task belongs to another note counts as reading here.
        if (const auto current = AgentSessions::current(s); current && m_note && current->first.noteID == *m_note)
            what = QStringLiteral("working on \u201C") + current->first.task + QStringLiteral("\u201D");
        lines.append(s.name + QStringLiteral(" (") + s.agent + QStringLiteral("): ") + what);
    }
    return lines.join(u'\n');
}

void AgentPresence::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int step = m_size - int(0.35 * m_size);
    const qreal ratio = devicePixelRatioF();
    int x = 0;
    const int top = (height() - m_size) / 2;
    for (int i = 0; i < std::min<qsizetype>(3, m_present.size()); ++i) {
        p.drawPixmap(x, top, AgentAvatar::pixmap(m_present[i].agent, m_size, ratio));
        // A ring in the window's colour keeps overlapping avatars apart.
        p.setPen(QPen(m_background, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the one-pixel ring inside the avatar's square.
        p.drawEllipse(QRectF(x + 0.5, top + 0.5, m_size - 1, m_size - 1));
        x += step;
    }
    if (!m_extra.isEmpty()) {
        QFont f = font();
        f.setPixelSize(std::max(6, int(m_size * (m_present.size() >= 4 ? 0.8 : 0.85))));
        if (m_present.size() >= 4)
            f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(palette().color(QPalette::PlaceholderText));
        // The loop left x one step past the last avatar, so this goes back to that avatar's right
        // edge plus a gap of 4: for one avatar of size 13, 9 - 9 + 13 + 4 = 17.
        const int start = x - step + m_size + 4;
        p.drawText(QRect(start, 0, width() - start, height()), Qt::AlignVCenter | Qt::AlignLeft, m_extra);
    }
}
