#pragma once

#include <QWidget>

#include "coach/Coach.h"
#include "ui/WindowTheme.h"

class QLabel;
class QToolButton;
class QStackedWidget;

// The card of the lesson on offer: its chapter with the chapter's progress, the lesson's title,
// text and keys, and a menu to skip the tip or turn tips off. While the coach celebrates the
// lesson it shows "Nice." instead, and can't be closed.
class HintCard : public QWidget
{
    Q_OBJECT
public:
    HintCard(const Coach::Lesson &lesson, const WindowTheme &theme, Coach &coach, QWidget *parent);

    const Coach::Lesson &lesson() const { return m_lesson; }
    void setDone(bool done);
    bool isDone() const { return m_done; }
    void setTheme(const WindowTheme &theme);
    // Follows the coach's progress.
    void refresh();
    // The height the card takes at a width.
    int heightAt(int width) const;
    QToolButton *closeButton() const { return m_close; }
    // The chapter's progress as the header draws it: true for a filled capsule.
    QList<bool> capsules() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyTheme();

    Coach::Lesson m_lesson;
    WindowTheme m_theme;
    Coach &m_coach;
    bool m_done = false;
    QLabel *m_symbol;
    QLabel *m_chapter;
    QWidget *m_progress;
    QToolButton *m_close;
    QStackedWidget *m_body;
    QLabel *m_title;
    QLabel *m_text;
    QLabel *m_check;
    QLabel *m_nice;
};
