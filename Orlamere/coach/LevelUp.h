#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include "coach/Coach.h"
#include "ui/WindowTheme.h"

class QLabel;
class QPushButton;

// The celebration of a finished chapter over the whole window: a burst of dots around the
// chapter's badge, what comes next, and the buttons "Later" and "Start … Now". A click on the dimmed
// backdrop closes it; a click on the card outside its buttons does nothing.
class LevelUp : public QWidget
{
    Q_OBJECT
public:
    LevelUp(Coach::Chapter chapter, const WindowTheme &theme, Coach &coach, QWidget *parent);

    Coach::Chapter chapter() const { return m_chapter; }
    QWidget *card() const { return m_card; }
    QString titleText() const;
    QString sentence() const;
    // None after the last chapter.
    QPushButton *startButton() const { return m_start; }
    // From gathered (0) to burst (1).
    double burst() const { return m_burst; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Coach::Chapter m_chapter;
    WindowTheme m_theme;
    Coach &m_coach;
    QWidget *m_card;
    QPushButton *m_later = nullptr;
    QPushButton *m_start = nullptr;
    double m_burst = 0;
    bool m_burstStarted = false;
    QVariantAnimation m_burstAnimation;
};
