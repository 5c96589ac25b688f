#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A small circular icon of an agent: its brand's mark on the brand's colour, or a sparkle on the
// colour its name is given among the activity colours.
class AgentAvatar : public QWidget
{
    Q_OBJECT
public:
    explicit AgentAvatar(const QString &agent, int size = 22, QWidget *parent = nullptr);

    const QString &agent() const { return m_agent; }
    // The circle alone, at `size` logical pixels, for the device pixel ratio given. `brandRing`
    // adds the faint white outline that keeps the near-black "openai" circle visible on dark rows
    // (the note changes draw it; other places set their avatars apart themselves).
    static QPixmap pixmap(const QString &agent, int size, qreal ratio = 1.0, bool brandRing = false);
    static QColor background(const QString &agent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_agent;
    int m_size;
};
