#pragma once

#include <QElapsedTimer>
#include <QObject>

class MarkdownTextView;
class QKeyEvent;
class QWidget;

// The application's one key layer. Every key press of the application passes here first, in this
// order: the timing trace, the right-Ctrl triple tap and the counts reveal (both only watch), the
// main window's fixed keys and go keys, Ctrl+Tab, the key routers of the sidebar, the list and
// the to-do pane; then the focused view and the menus get what is left. A key taken here reaches
// nobody else. Also passes touchpad scrolls to the swipe monitor.
class KeyLayer : public QObject
{
    Q_OBJECT
public:
    static KeyLayer &shared();
    void install();
    bool isInstalled() const { return m_installed; }

    // Runs the layer's steps for one key press; true when one of them took it.
    bool keyDown(QKeyEvent *event);

    // A widget that takes typed text (a text field, the editor, a spin box).
    static bool isTextInput(const QWidget *widget);
    // The Markdown editor when it has the keyboard.
    static MarkdownTextView *focusedEditor();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyLayer();
    bool controlTab(QKeyEvent *event);
    double seconds() const { return m_clock.nsecsElapsed() / 1e9; }

    bool m_installed = false;
    QElapsedTimer m_clock;
    // A key press whose shortcut check this layer answered: its key press follows and is ours.
    bool m_awaitingPress = false;
    bool m_swallowPress = false;
    int m_swallowKey = 0;
};
