#pragma once

#include <QScrollArea>
#include <functional>

#include "coach/Coach.h"
#include "ui/WindowTheme.h"

class QCheckBox;
class QLabel;
class QPushButton;

// The skills list: how far the user has come through this application's lessons, chapter by
// chapter, with a button per lesson to be shown it now ("Show Me", or "Again" once learned),
// "Start Now" for the chapter a rest holds back, the switch for the tips and "Restart Onboarding".
// Drawn afresh from the coach whenever it changes.
class SkillsView : public QScrollArea
{
    Q_OBJECT
public:
    // `onShow` runs after every action that hands a lesson or the onboarding to the coach;
    // `onRestart` is what "Restart Onboarding" does first.
    SkillsView(Coach &coach, const WindowTheme &theme, std::function<void()> onShow, std::function<void()> onRestart,
               QWidget *parent = nullptr);

    void setTheme(const WindowTheme &theme);
    QCheckBox *tipsSwitch() const { return m_tips; }
    QPushButton *restartButton() const { return m_restart; }
    QString summary() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // What changes with the coach in each chapter card and lesson row, updated in place.
    struct ChapterParts
    {
        Coach::Chapter chapter;
        QLabel *symbol;
        QLabel *count;
        QWidget *bar;
        QPushButton *startNow;
    };
    struct LessonParts
    {
        QString id;
        QLabel *mark;
        QLabel *title;
        QPushButton *button;
    };

    // Builds the page anew (a new theme, another set of lessons); everything else is refresh().
    void rebuild();
    // The coach's state on the page as it stands, so its scroll position and focus stay put.
    void refresh();
    void coachChanged();
    void fitHeight();
    QWidget *chapterCard(Coach::Chapter chapter, QWidget *parent);
    QWidget *lessonRow(const Coach::Lesson &lesson, QWidget *parent);
    void act(const std::function<void()> &work);
    static QStringList lessonIds(const QList<Coach::Lesson> &lessons);

    Coach &m_coach;
    WindowTheme m_theme;
    std::function<void()> m_onShow;
    std::function<void()> m_onRestart;
    QWidget *m_ring = nullptr;
    QLabel *m_summary = nullptr;
    QList<ChapterParts> m_chapterParts;
    QList<LessonParts> m_lessonParts;
    QStringList m_builtLessons;
    QCheckBox *m_tips;
    QPushButton *m_restart;
};
