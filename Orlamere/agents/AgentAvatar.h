#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A small circular icon of an agent: its brand's icon on the brand's colour, or its initial on a
// colour of its own for agents without a brand.
class AgentAvatar : public QWidget
{
    Q_OBJECT
public:
    AgentAvatar(const QString &agent, int size, QWidget *parent = nullptr);

    const QString &agent() const { return m_agent; }
    // The circle alone, at `size` logical pixels, for the device pixel ratio given.
    static QPixmap pixmap(const QString &agent, int size, qreal ratio = 1.0);
    static QColor background(const QString &agent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_agent;
    int m_size;
};
