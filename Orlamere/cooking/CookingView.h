#pragma once

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <memory>
#include <optional>

#include "kitchen/Recipe.h"
#include "kitchen/StepVoice.h"
#include "ui/WindowTheme.h"

class NoteStore;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;
class RecipeReader;
class SoundClip;

// Cooking mode: one recipe note as a window for cooking. The servings scale the quantities, the
// ingredients tick off, one step shows at a time in large type with buttons, dots and keys to move
// on, a step that names a duration gets a timer, and the steps can be read aloud. The note is
// read, never written; everything here starts afresh at each opening, except that a started
// timer's desktop notification outlives the window.
class CookingView : public QDialog
{
    Q_OBJECT
public:
    CookingView(NoteStore &store, const QUuid &noteID, QWidget *parent = nullptr,
                std::unique_ptr<StepVoice> voice = nullptr);
    ~CookingView() override;

    // What is shown, recomputed from the note and the reader.
    const Recipe &recipe() const { return m_recipe; }
    int step() const { return m_step; }
    std::optional<int> servings() const { return m_servings; }
    double factor() const;
    const QSet<int> &have() const { return m_have; }
    const QMap<int, QDateTime> &timers() const { return m_timers; }
    bool isWide() const;
    std::optional<QString> finishedTimer() const { return m_finished; }

    // The window's actions, as its buttons and keys do them.
    void forward();
    void back();
    void jump(int step);
    void fewer();
    void more();
    void toggleHave(int offset);
    void setSpeak(bool on);
    void toggleTimer(int step);
    // Runs out every timer whose end has come (once a second while any runs).
    void tick();
    // The add-to-list sheet for the recipe as scaled now; its owner is this window.
    QDialog *openAddToList();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reload();
    void rebuild();
    QWidget *header();
    QWidget *servingsControl();
    QWidget *checklist();
    QWidget *stepsColumn(bool wide);
    QWidget *stepCard(bool wide);
    QWidget *stepBar();
    QWidget *runningTimers();
    void moveTo(int step, bool eased);
    void alert(const QString &message);

    NoteStore &m_store;
    QUuid m_noteID;
    RecipeReader &m_reader;
    WindowTheme m_theme;
    Recipe m_recipe;
    bool m_exists = false;
    int m_step = 0;
    std::optional<int> m_servings;
    QSet<int> m_have;
    QMap<int, QDateTime> m_timers;
    bool m_speak = false;
    std::optional<QString> m_finished;
    std::unique_ptr<StepVoice> m_voice;
    std::unique_ptr<SoundClip> m_sound;
    QTimer *m_clock = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_stepArea = nullptr;
    QList<QLabel *> m_countdowns;
    bool m_wasWide = false;
};
